// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// `convert from-asc` reads the ASCII source against the layout before the
// library does: lines of another field count and values that do not fit are
// found by line and field, and the checked lines are what gets converted.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "DIRir32.h"
#include "cmd_convert.h"

namespace dirir::tool {

// The lines of an ASCII file, with their numbers, up to the end mark 0x1A.
std::vector<std::pair<int, std::string>> Lines(const std::string& bytes);

// What did not fit the layout: how often and where first.
struct Misfit {
    const char* what;
    int count = 0;
    int firstLine = 0;
    int firstField = 0;
    void Note(int line, int field) {
        if (count++ == 0) firstLine = line, firstField = field;
    }
    std::string Text() const {
        return std::to_string(count) + " " + what + " (first on line " + std::to_string(firstLine) +
               ", field " + std::to_string(firstField) + ")";
    }
};

struct AsciiCheck {
    std::string copy;  // the data lines to convert
    std::vector<std::string> names;
    int records = 0, skipped = 0, firstSkipped = 0;
    Misfit range{"integer(s) outside 0..65535, stored as their low 16 bits"};
    Misfit notInteger{"integer field(s) that are not whole numbers"};
    Misfit notNumber{"number field(s) that are not numbers"};
    Misfit cut{"text(s) longer than their field, cut to its width"};
};

// False with a usage-free failure sentence when the conversion must stop.
bool CheckAscii(const std::string& bytes, const FieldLayout& layout, const ConvertOptions& o,
                AsciiCheck& c, std::string& failure);

}  // namespace dirir::tool
