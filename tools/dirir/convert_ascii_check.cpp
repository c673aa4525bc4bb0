// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "convert_ascii_check.h"

#include <cerrno>
#include <cstdlib>

#include "tool_parse.h"

namespace dirir::tool {

std::vector<std::pair<int, std::string>> Lines(const std::string& bytes) {
    std::vector<std::pair<int, std::string>> lines;
    std::size_t at = 0;
    int number = 0;
    const std::size_t end = std::min(bytes.find('\x1A'), bytes.size());
    while (at < end) {
        std::size_t stop = bytes.find_first_of("\r\n", at);
        if (stop == std::string::npos || stop > end) stop = end;
        lines.push_back({++number, bytes.substr(at, stop - at)});
        at = stop;
        if (at < end && bytes[at] == '\r') ++at;
        if (at < end && bytes[at] == '\n' && (at == 0 || bytes[at - 1] == '\r' || stop == at)) ++at;
    }
    return lines;
}

bool CheckAscii(const std::string& bytes, const FieldLayout& layout, const ConvertOptions& o,
                AsciiCheck& c, std::string& failure) {
    std::vector<CsvField> fields;
    std::string error;
    bool first = true;
    for (const auto& [number, line] : Lines(bytes)) {
        if (first && o.header) {
            first = false;
            if (!SplitCsvLine(line, fields, error)) {
                failure = "line " + std::to_string(number) + " (the header): " + error;
                return false;
            }
            for (const CsvField& f : fields) c.names.push_back(f.text);
            continue;
        }
        first = false;
        if (line.find_first_not_of(" \t") == std::string::npos) continue;  // blank line
        if (!SplitCsvLine(line, fields, error)) {
            failure = "line " + std::to_string(number) + ": " + error;
            return false;
        }
        if (fields.size() != layout.count) {
            if (!o.lenient) {
                failure = "line " + std::to_string(number) + " has " +
                          std::to_string(fields.size()) + " field(s), the layout " +
                          std::to_string(layout.count) + " (--lenient skips such lines)";
                return false;
            }
            if (c.skipped++ == 0) c.firstSkipped = number;
            continue;
        }
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const FieldLayoutEntry& e = layout.entries[i];
            const std::string& raw = fields[i].text;
            // Blanks around a number are no misfit; a text keeps them.
            const auto first = raw.find_first_not_of(" \t");
            const std::string text =
                e.type == FQV_FIELD_TEXT || first == std::string::npos
                    ? raw
                    : raw.substr(first, raw.find_last_not_of(" \t") - first + 1);
            const int field = static_cast<int>(i) + 1;
            if (e.type == FQV_FIELD_INTEGER) {
                char* end = nullptr;
                errno = 0;
                const long long v = std::strtoll(text.c_str(), &end, 10);
                const bool whole = end != text.c_str() && *end == '\0' && errno == 0;
                if (!whole)
                    c.notInteger.Note(number, field);
                else if (v < 0 || v > 65535)
                    c.range.Note(number, field);
            } else if (e.type == FQV_FIELD_NUMBER) {
                char* end = nullptr;
                std::strtod(text.c_str(), &end);
                if (end == text.c_str() || *end != '\0') c.notNumber.Note(number, field);
            } else if (e.type == FQV_FIELD_TEXT && text.size() > e.width) {
                c.cut.Note(number, field);
            }
        }
        ++c.records;
        c.copy += line + "\r\n";
    }
    return true;
}

}  // namespace dirir::tool
