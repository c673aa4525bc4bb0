// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The tool's layout list, CSV line splitter and DBF column names: any text
// gives a layout within its limits or an error, never a crash.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tool_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    for (bool dbf : {false, true}) {
        const auto layout = dirir::tool::ParseLayout(text, dbf, error);
        if (layout && layout->count > 28) std::abort();
        if (!layout && error.empty()) std::abort();
    }
    std::vector<dirir::tool::CsvField> fields;
    if (dirir::tool::SplitCsvLine(text, fields, error) && fields.empty()) std::abort();
    if (dirir::tool::DbfColumnName(text).size() > 10) std::abort();
    return 0;
}
