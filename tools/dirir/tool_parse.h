// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The tool's small text parsers, kept free of the CLI and the library so the
// fuzz targets link them alone: line addresses, terminal items and layouts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DIRir32.h"

namespace dirir::tool {

// "HOST:PORT": a host name or dotted IPv4 address (letters, digits, '.', '-',
// at most 100 characters) and a TCP port 1..65535 in decimal digits.
bool ParseTcpAddress(std::string_view text, std::string& host, int32_t& port, std::string& error);

// A whole decimal number within lo..hi (no sign, no spaces, nothing after).
bool ParseNumber(std::string_view text, long lo, long hi, long& value);

// "T<sep>REST" with the terminal T in lo..hi; REST may be empty only when
// allowEmpty.
bool ParseTerminalItem(std::string_view text, char separator, long lo, long hi, bool allowEmpty,
                       int32_t& terminal, std::string& rest, std::string& error);

// One comma-separated layout: items [NAME=]int|num|text[:WIDTH[.DECIMALS]].
// dbfColumns gives DBF column types (N, C) instead of data-field types.
std::optional<FieldLayout> ParseLayout(std::string_view list, bool dbfColumns, std::string& error);

}  // namespace dirir::tool

namespace dirir::tool {

// One line of comma-separated ASCII cut into fields as the data-file reader
// cuts it: commas outside double quotes end a field; a quoted field's text is
// what lies between its quotes. False (with error) for an unclosed quote or a
// character after a closing quote.
struct CsvField {
    std::string text;
    bool quoted = false;
};
bool SplitCsvLine(std::string_view line, std::vector<CsvField>& fields, std::string& error);

// A header line's names as DBF column names: at most 10 characters of
// letters, digits and '_' (others become '_'); "" stays "".
std::string DbfColumnName(std::string_view name);

}  // namespace dirir::tool
