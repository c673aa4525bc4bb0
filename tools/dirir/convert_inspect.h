// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Terminal data files and dBase III tables read without converting them:
// `dirir convert dump`, and the fields or columns shown when a layout does
// not fit.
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

// True when bytes hold a dBase III table's header (version 0x03 or 0x83,
// column descriptors ended by 0x0D, the records' length); else false with a
// sentence saying what is wrong.
bool IsDbfTable(const std::string& bytes, std::string& why);

// Prints a data file's header, fields and records; kExitOk or kExitFailure.
int DumpDataFile(const std::string& path, std::FILE* out);

// File bytes as text: printable ASCII as it is, others (and '"', '\') as \xHH.
std::string PrintableBytes(const unsigned char* bytes, std::size_t size);

}  // namespace dirir::tool
