// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "tool_parse.h"

#include <cstring>
#include <vector>

namespace dirir::tool {

namespace {

// Cuts option texts and comma-separated lines into numbers, addresses, layout entries and fields.
// ParseNumber is the one gate for digits: ports, terminal numbers, widths and decimals pass
// through it, each with its own range. Trimmed strips spaces and tabs from both ends for the
// layout and column-name parsers, while addresses and terminal items are taken exactly as given.
// The functions share no state, and some messages start with a verb ("wants ...", "needs ..."),
// leaving the subject to the caller.
std::string_view Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

// value is written only on success, so a caller's default survives a bad text. Leading zeros are
// accepted: "007" gives 7.
bool ParseNumber(std::string_view text, long lo, long hi, long& value) {
    // Nine digits give at most 999999999, which fits even a 32-bit long, so the loop below cannot
    // overflow.
    if (text.empty() || text.size() > 9) return false;
    long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < lo || v > hi) return false;
    value = v;
    return true;
}

// host and port are set together at the end; a refused text leaves both as they were.
bool ParseTcpAddress(std::string_view text, std::string& host, int32_t& port, std::string& error) {
    // The last colon divides, so in "a:b:80" the name is "a:b", which the character check then
    // refuses.
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) {
        error = "wants HOST:PORT, as in 127.0.0.1:4001";
        return false;
    }
    const std::string_view name = text.substr(0, colon);
    if (name.empty()) {
        error = "names no host before the colon";
        return false;
    }
    if (name.size() > 100) {
        error = "has a host name longer than 100 characters";
        return false;
    }
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '-';
        if (!ok) {
            error = "has a character a host name cannot hold";
            return false;
        }
    }
    long number = 0;
    if (!ParseNumber(text.substr(colon + 1), 1, 65535, number)) {
        error = "needs a TCP port 1..65535 after the colon";
        return false;
    }
    host.assign(name);
    port = static_cast<int32_t>(number);
    return true;
}

bool ParseTerminalItem(std::string_view text, char separator, long lo, long hi, bool allowEmpty,
                       int32_t& terminal, std::string& rest, std::string& error) {
    // The first separator divides, so the rest may hold more of them: "3=a=b" with '=' gives
    // terminal 3 and the rest "a=b".
    const auto at = text.find(separator);
    const std::string form = std::string("T") + separator + (separator == '=' ? "VALUE" : "TEXT");
    if (at == std::string_view::npos) {
        error = "wants " + form;
        return false;
    }
    long number = 0;
    if (!ParseNumber(text.substr(0, at), lo, hi, number)) {
        error =
            "wants " + form + " with a terminal " + std::to_string(lo) + ".." + std::to_string(hi);
        return false;
    }
    if (!allowEmpty && at + 1 == text.size()) {
        error = "wants " + form + " with something after the '" + separator + "'";
        return false;
    }
    terminal = static_cast<int32_t>(number);
    // With nothing after the separator, at + 1 equals the size, for which substr gives an empty
    // view instead of throwing.
    rest.assign(text.substr(at + 1));
    return true;
}

// "qty=num:8.1, text:20" gives two entries: qty with width 8 and 1 decimal, then a nameless text
// of width 20. A blank list is a valid layout with count 0.
std::optional<FieldLayout> ParseLayout(std::string_view list, bool dbfColumns, std::string& error) {
    FieldLayout layout;
    // What is not set below, such as a missing name or the decimals of int and text, stays zero.
    std::memset(&layout, 0, sizeof layout);
    if (Trimmed(list).empty()) return layout;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        const std::string_view item = Trimmed(
            list.substr(start, comma == std::string_view::npos ? list.npos : comma - start));
        // Checked before the entry is touched, so a 29th item fails without being stored.
        if (layout.count == 28) {
            error = "more than 28 fields";
            return std::nullopt;
        }
        FieldLayoutEntry& e = layout.entries[layout.count];
        std::string_view name, kind = item, size;
        // The name is cut off before the size is looked for, so in "a:b=int" the colon stays in
        // the name and no size is found.
        if (auto eq = kind.find('='); eq != std::string_view::npos) {
            name = Trimmed(kind.substr(0, eq));
            kind = Trimmed(kind.substr(eq + 1));
        }
        if (auto colon = kind.find(':'); colon != std::string_view::npos) {
            size = Trimmed(kind.substr(colon + 1));
            kind = Trimmed(kind.substr(0, colon));
        }
        if (name.size() > 10) {
            error = "column name longer than 10 characters: " + std::string(name);
            return std::nullopt;
        }
        if (!name.empty()) std::memcpy(e.name, name.data(), name.size());
        long width = 0, decimals = 0;
        bool hasWidth = false, hasDecimals = false;
        if (!size.empty()) {
            const auto dot = size.find('.');
            // Without a dot, substr takes the whole size. "num:8." is refused, because the empty
            // text after the dot is not a number.
            hasWidth = ParseNumber(size.substr(0, dot), 0, 255, width);
            if (dot != std::string_view::npos)
                hasDecimals = ParseNumber(size.substr(dot + 1), 0, 255, decimals);
            if (!hasWidth || (dot != std::string_view::npos && !hasDecimals)) {
                error = "bad width in \"" + std::string(item) + "\"";
                return std::nullopt;
            }
        }
        if (kind == "int") {
            // "int:5.0" still passes, since zero decimals change nothing.
            if (hasDecimals && decimals != 0) {
                error = "int takes no decimals: \"" + std::string(item) + "\" (use num)";
                return std::nullopt;
            }
            // For DBF, int and num share the type 'N' and differ only in their decimals and
            // default widths.
            e.type = static_cast<unsigned char>(dbfColumns ? 'N' : int{FQV_FIELD_INTEGER});
            // "int:" with nothing after the colon counts as having no size and gets the default
            // too.
            e.width = static_cast<unsigned char>(hasWidth ? width : 5);
        } else if (kind == "num") {
            e.type = static_cast<unsigned char>(dbfColumns ? 'N' : int{FQV_FIELD_NUMBER});
            e.width = static_cast<unsigned char>(hasWidth ? width : 12);
            e.decimals = static_cast<unsigned char>(hasDecimals ? decimals : 2);
        } else if (kind == "text") {
            if (!hasWidth) {
                error = "text needs a size, as in text:20";
                return std::nullopt;
            }
            e.type = static_cast<unsigned char>(dbfColumns ? 'C' : int{FQV_FIELD_TEXT});
            e.width = static_cast<unsigned char>(width);
        } else {
            // A trailing or doubled comma leaves an empty item, which ends here: "int," is
            // refused.
            error = "unknown field kind \"" + std::string(kind) + "\" (int, num or text)";
            return std::nullopt;
        }
        ++layout.count;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return layout;
}

}  // namespace dirir::tool

namespace dirir::tool {

bool SplitCsvLine(std::string_view line, std::vector<CsvField>& fields, std::string& error) {
    fields.clear();
    CsvField field;
    std::size_t i = 0;
    for (;;) {
        // leading blanks before a quote belong to nothing
        std::size_t j = i;
        while (j < line.size() && (line[j] == ' ' || line[j] == '\t')) ++j;
        if (j < line.size() && line[j] == '"') {
            // The very next quote closes the field; doubling it is no escape, so "a""b" fails on
            // the character after the second quote.
            const std::size_t close = line.find('"', j + 1);
            if (close == std::string_view::npos) {
                error = "a quote is not closed";
                return false;
            }
            field.text.assign(line.substr(j + 1, close - j - 1));
            field.quoted = true;
            i = close + 1;
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
            if (i < line.size() && line[i] != ',') {
                error = "a character follows a closing quote";
                return false;
            }
        } else {
            // The search starts at i, not j, so an unquoted field keeps its leading blanks.
            const std::size_t comma = line.find(',', i);
            field.text.assign(
                line.substr(i, comma == std::string_view::npos ? line.npos : comma - i));
            field.quoted = false;
            i = comma == std::string_view::npos ? line.size() : comma;
        }
        fields.push_back(field);
        // In "a," the comma is at 1, below the size 2, so the loop runs once more and adds an
        // empty last field. An empty line gives one empty field.
        if (i >= line.size()) return true;
        ++i;  // the comma
    }
}

std::string DbfColumnName(std::string_view name) {
    std::string out;
    // "Unit price (EUR)" becomes "Unit_price", cut at 10. Bytes are replaced one by one, so a
    // two-byte UTF-8 letter turns into two '_'.
    for (char c : Trimmed(name)) {
        if (out.size() == 10) break;
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        out += ok ? c : '_';
    }
    return out;
}

}  // namespace dirir::tool
