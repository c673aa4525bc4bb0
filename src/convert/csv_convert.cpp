// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Data file -> clean CSV (RFC 4180, UTF-8): what spreadsheets, Python's csv
// module and GDAL read without help, unlike the terminals' own ASCII form
// (unescaped quotes, padding, a 0x1A end mark that reads as a record).
#include <charconv>
#include <cstdio>
#include <cstring>

#include "DIRir32.h"
#include "convert/data_file.h"
#include "convert/terminal_number.h"
#include "convert/windows_1252.h"

namespace dirir {
namespace {

constexpr std::size_t kMaxFieldBytes = 255;
constexpr std::size_t kMaxFieldText = Utf8Room(kMaxFieldBytes);

bool NeedsQuotes(const char* text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i)
        if (text[i] == ',' || text[i] == '"' || text[i] == '\r' || text[i] == '\n') return true;
    return false;
}

// One field, in double quotes (each quote doubled) only when it needs them.
bool WriteCsvField(std::FILE* csv, const char* text, std::size_t length) {
    if (!NeedsQuotes(text, length)) return WriteBytes(csv, text, length);
    if (!WriteByte(csv, '"')) return false;
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] == '"' && !WriteByte(csv, '"')) return false;
        if (!WriteByte(csv, static_cast<unsigned char>(text[i]))) return false;
    }
    return WriteByte(csv, '"');
}

// Terminals pad text fields with blanks or NULs; neither is part of the value,
// and a NUL inside one is dropped too (CSV readers refuse it).
std::size_t TextValue(const unsigned char* bytes, std::size_t size, char* out) {
    while (size > 0 && (bytes[size - 1] == ' ' || bytes[size - 1] == '\0')) --size;
    unsigned char kept[kMaxFieldBytes];
    std::size_t n = 0;
    for (std::size_t i = 0; i < size; ++i)
        if (bytes[i] != '\0') kept[n++] = bytes[i];
    return Utf8From1252(kept, n, out);
}

// A field's value as text: integers in decimal, numbers as the shortest text
// that reads back as the same double, a type we do not know as nothing.
std::size_t FieldValue(const DataField& field, const unsigned char* bytes, char* out) {
    switch (field.type) {
        case FQV_FIELD_INTEGER:
            return static_cast<std::size_t>(std::to_chars(out, out + 8, ReadU16(bytes)).ptr - out);
        case FQV_FIELD_NUMBER:
            return static_cast<std::size_t>(
                std::to_chars(out, out + 64, DecodeTerminalNumber(bytes)).ptr - out);
        case FQV_FIELD_TEXT:
            return TextValue(bytes, field.size, out);
        default:
            return 0;
    }
}

bool WriteRecordEnd(std::FILE* csv) {
    return WriteByte(csv, '\r') && WriteByte(csv, '\n');
}

bool WriteHeaderRow(std::FILE* csv, unsigned count, const FieldLayout* names) {
    char text[Utf8Room(sizeof names->entries[0].name) + 16];
    for (unsigned i = 0; i < count; ++i) {
        std::size_t length = 0;
        if (names != nullptr) {
            const auto* name = reinterpret_cast<const unsigned char*>(names->entries[i].name);
            std::size_t size = 0;
            while (size < sizeof names->entries[i].name && name[size] != 0) ++size;
            length = Utf8From1252(name, size, text);
        }
        // A field without a name gets one, so every column can be addressed.
        if (length == 0)
            length = static_cast<std::size_t>(std::snprintf(text, 16, "field_%u", i + 1));
        if ((i > 0 && !WriteByte(csv, ',')) || !WriteCsvField(csv, text, length)) return false;
    }
    return WriteRecordEnd(csv);
}

int WriteCsv(std::FILE* data, std::FILE* csv, const DataFields& fields, const FieldLayout* names) {
    if (!WriteHeaderRow(csv, fields.count, names)) return FQV_CONV_ERR_FILE;
    unsigned char bytes[kMaxFieldBytes + 1];
    char text[kMaxFieldText];
    for (unsigned r = 0; r < fields.records; ++r) {
        for (unsigned i = 0; i < fields.count; ++i) {
            const DataField& field = fields.field[i];
            if (!ReadBytes(data, bytes, field.size)) return FQV_CONV_ERR_FILE;
            const std::size_t length = FieldValue(field, bytes, text);
            if ((i > 0 && !WriteByte(csv, ',')) || !WriteCsvField(csv, text, length))
                return FQV_CONV_ERR_FILE;
        }
        if (!WriteRecordEnd(csv)) return FQV_CONV_ERR_FILE;
    }
    return FQV_CONV_OK;
}

}  // namespace
}  // namespace dirir

using namespace dirir;

extern "C" DIRIR_FN(FQVBasicConvToCsv)(const char* dataFileName, const char* csvFileName,
                                       const FieldLayout* names) noexcept {
    // The names are checked before the destination is created, so a refused
    // layout leaves an existing file alone.
    return ExportDataFile(
        dataFileName, csvFileName,
        [names](const DataFields& fields) {
            return names != nullptr && names->count != fields.count ? FQV_CONV_ERR_LAYOUT
                                                                    : FQV_CONV_OK;
        },
        [names](std::FILE* data, std::FILE* csv, const DataFields& fields) {
            return WriteCsv(data, csv, fields, names);
        });
}
