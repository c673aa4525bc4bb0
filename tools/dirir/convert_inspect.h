// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Looks inside a data file or a DBF without converting it: `dirir convert
// dump`, and the field and column lists the tool prints when a layout is wrong.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace dirir::tool {

// The columns of a dBase III table as "NAME C 80, ID N 9.0", or "".
std::string DbfColumns(const std::string& path);

// The fields of a data file as a layout list ("int,num,text:20"), or "".
std::string DataFields(const std::string& path);
std::string DataFieldsOf(const std::string& bytes);

// True when bytes start with a usable DBF header: first byte 0x03 or 0x83,
// a column list closed by 0x0D, column widths adding up to the record length.
// Otherwise false, and why says what does not fit.
bool IsDbfTable(const std::string& bytes, std::string& why);

// Prints a data file's header, fields and records; kExitOk or kExitFailure.
int DumpDataFile(const std::string& path, std::FILE* out);

// File bytes as text: printable ASCII as it is, others (and '"', '\') as \xHH.
std::string PrintableBytes(const unsigned char* bytes, std::size_t size);

}  // namespace dirir::tool
