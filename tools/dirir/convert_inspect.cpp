// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "convert_inspect.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>
#include <vector>

#include "DIRir32.h"
#include "printable.h"
#include "speak.h"
#include "tool_files.h"

namespace dirir::tool {
namespace {

std::vector<unsigned char> FileStart(const std::string& path, std::size_t size) {
    std::vector<unsigned char> bytes(size);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return {};
    bytes.resize(std::fread(bytes.data(), 1, size, f));
    std::fclose(f);
    return bytes;
}

}  // namespace

std::string PrintableBytes(const unsigned char* bytes, std::size_t size) {
    return EscapedText(bytes, size, "\"\\");
}

bool IsDbfTable(const std::string& text, std::string& why) {
    const auto* b = reinterpret_cast<const unsigned char*>(text.data());
    char first[8];
    std::snprintf(first, sizeof first, "0x%02X", text.empty() ? 0 : b[0]);
    if (text.size() < 32 || (b[0] != 0x03 && b[0] != 0x83)) {
        why = text.empty() ? "the file is empty, not a dBase III table"
                           : "not a dBase III table (it starts with byte " + std::string(first) +
                                 ", a table with 0x03 or 0x83)";
        return false;
    }
    const std::size_t header = b[8] | b[9] << 8, record = b[10] | b[11] << 8;
    if (header < 33 || (header - 1) % 32 != 0 || header > text.size() || b[header - 1] != 0x0D) {
        why = "not a dBase III table: its header of " + std::to_string(header) +
              " bytes does not end with the column list's 0x0D";
        return false;
    }
    std::size_t width = 1;  // the deletion flag
    for (std::size_t at = 32; at + 32 <= header - 1; at += 32) width += b[at + 16];
    if (width != record) {
        why = "not a dBase III table: its columns take " + std::to_string(width) +
              " bytes a record, its header says " + std::to_string(record);
        return false;
    }
    return true;
}

std::string DbfColumns(const std::string& path) {
    const std::vector<unsigned char> bytes = FileStart(path, 32 + 32 * 10 + 1);
    // Anything else has no column list to show.
    if (bytes.size() < 32 || (bytes[0] != 0x03 && bytes[0] != 0x83)) return "";
    const unsigned n = ((bytes[8] | bytes[9] << 8) - 33u) / 32;
    std::string out;
    for (unsigned i = 0; i < n && 64 + 32 * i <= bytes.size(); ++i) {
        const unsigned char* d = bytes.data() + 32 + 32 * i;
        if (!out.empty()) out += ", ";
        out += PrintableBytes(d, strnlen(reinterpret_cast<const char*>(d), 11)) + " " +
               PrintableBytes(d + 11, 1) + " " + std::to_string(d[16]);
        if (d[11] == 'N') out += "." + std::to_string(d[17]);
    }
    return out;
}

std::string DataFields(const std::string& path) {
    const std::vector<unsigned char> bytes = FileStart(path, 128);
    return DataFieldsOf(std::string(bytes.begin(), bytes.end()));
}

std::string DataFieldsOf(const std::string& text) {
    const std::vector<unsigned char> bytes(text.begin(),
                                           text.begin() + std::min<std::size_t>(text.size(), 128));
    if (bytes.size() < 128 || bytes[0] != 'Q' || bytes[1] != 'V') return "";
    std::string out;
    for (unsigned i = 0; i < bytes[12] && i < 28; ++i) {
        const unsigned type = bytes[15 + 4 * i];
        if (!out.empty()) out += ",";
        out += type == 1   ? "int"
               : type == 2 ? "num"
               : type == 4 ? "text:" + std::to_string(bytes[16 + 4 * i])
                           : "type" + std::to_string(type);
    }
    return out;
}

int DumpDataFile(const std::string& path, std::FILE* out) {
    std::string bytes, error;
    if (!ReadWholeFile(path, bytes, error)) {
        Complain("cannot read " + path, error);
        return kExitFailure;
    }
    const std::vector<unsigned char> file(bytes.begin(), bytes.end());
    if (file.size() < 128 || file[0] != 'Q' || file[1] != 'V' || file[2] != 2) {
        Complain("cannot dump " + path,
                 "not a data file (it needs a 128-byte header starting \"QV\", version 2)");
        return kExitFailure;
    }
    const unsigned recordLength = file[8] | file[9] << 8;
    const unsigned records = file[10] | file[11] << 8;
    const unsigned count = file[12];
    std::fprintf(out, "%s: version %u, %u records, record length %u, %u fields\n", path.c_str(),
                 file[2], records, recordLength, count);
    if (count > 28) {
        Complain("cannot dump " + path, std::to_string(count) + " fields do not fit the header");
        return kExitFailure;
    }
    std::vector<std::pair<unsigned, unsigned>> fields;
    for (unsigned i = 0; i < count; ++i) {
        const unsigned type = file[15 + 4 * i];
        unsigned size = file[16 + 4 * i];
        if (type == FQV_FIELD_INTEGER) size = 2;
        if (type == FQV_FIELD_NUMBER) size = 8;
        const char* kind = type == 1 ? "int" : type == 2 ? "num" : type == 4 ? "text" : "unknown";
        std::fprintf(out, "  field %u: type %u (%s), %u bytes\n", i + 1, type, kind, size);
        fields.push_back({type, size});
    }
    std::size_t at = 128;
    for (unsigned r = 0; r < records; ++r) {
        std::string line;
        for (const auto& [type, size] : fields) {
            if (at + size > file.size()) {
                std::fprintf(out, "  #%u: %s (the file ends here, %zu bytes short)\n", r + 1,
                             line.c_str(), at + size - file.size());
                return kExitFailure;
            }
            const unsigned char* p = file.data() + at;
            char text[64];
            if (!line.empty()) line += " | ";
            if (type == FQV_FIELD_INTEGER) {
                std::snprintf(text, sizeof text, "%u", p[0] | p[1] << 8);
                line += text;
            } else if (type == FQV_FIELD_NUMBER) {
                unsigned char copy[8];
                std::memcpy(copy, p, 8);
                double v = 0;
                FQVBasicConvToDouble(copy, &v);
                // the shortest text that reads back as the same double
                line.append(text, std::to_chars(text, text + sizeof text, v).ptr);
            } else {
                line += "\"" + PrintableBytes(p, size) + "\"";
            }
            at += size;
        }
        std::fprintf(out, "  #%u: %s\n", r + 1, line.c_str());
    }
    if (at < file.size())
        std::fprintf(out, "  (%zu bytes after the counted records)\n", file.size() - at);
    return kExitOk;
}

}  // namespace dirir::tool
