// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// What the `dirir convert` commands are given.
#pragma once

#include <string>

namespace dirir::tool {

struct ConvertOptions {
    std::string from, to, layout, namesFrom;
    std::string names;  // to-csv: the header row's names, comma-separated
    int terminator = 0;
    bool header = false;   // from-asc: the first line names the columns
    bool lenient = false;  // from-asc: skip lines of another field count
    bool strict = false;   // from-asc: values that do not fit are errors
};

}  // namespace dirir::tool
