// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "convert_report.h"

#include <cstdio>

#include "DIRir32.h"
#include "convert_inspect.h"
#include "speak.h"

namespace dirir::tool {

std::string ConversionFailureText(int rc, const std::string& command) {
    switch (rc) {
        case FQV_CONV_ERR_FILE:
            if (command == "from-dbf")
                return "file error: a file cannot be opened, read or written, the input is not "
                       "a dBase III table (first byte 0x03 or 0x83) or has a column type without "
                       "a default field (give a layout)";
            return "file error: a file cannot be opened, read (the data file is shorter than its "
                   "record count), written or closed, or the destination is the source";
        case FQV_CONV_ERR_FORMAT:
            if (command == "from-asc")
                return "malformed ASCII: a line end inside quotes, a character after a closing "
                       "quote, a field longer than 81 characters, or the input ends inside a "
                       "record";
            if (command == "from-text")
                return "the layout must hold text fields with at least one byte in all, or the "
                       "input ends inside a record";
            return "not a data file: short header, magic \"QV\" or version 2 missing, or more "
                   "than 28 fields";
        case FQV_CONV_ERR_FIELD_COUNT:
            if (command == "from-dbf") return "the table has more than 10 columns";
            return "the layout must have 1 to 10 fields";
        case FQV_CONV_ERR_RECORD_COUNT:
            if (command == "from-dbf") return "the table has more than 65000 records";
            return "more than 65535 records: the first 65535 were written";
        case FQV_CONV_ERR_LAYOUT:
            if (command == "from-dbf")
                return "the layout does not match the table's columns, the data file header "
                       "cannot be written, or the table ends before a record";
            if (command == "to-csv")
                return "--names gives another number of names than the data file has fields";
            if (command == "to-dbf")
                return "the columns do not match the data file (count; int needs N with 0 "
                       "decimals, num needs N, text needs C), or a field type has no column type";
            return "the layout is missing or does not match";
        default:
            return ResultSentence(DIRIR_FAMILY_CONV, rc);
    }
}

int ReportConversion(int rc, const std::string& command, const std::string& from,
                     const std::string& to, const std::string& sourcePath) {
    if (rc == 0) {
        Say("converted %s to %s\n", from.c_str(), to.c_str());
        return kExitOk;
    }
    std::string reason = ConversionFailureText(rc, command);
    if (Verbose()) reason += " (" + std::to_string(rc) + ")";
    Complain("cannot convert " + from + " to " + to, reason);
    // What the source holds, to write a layout that fits.
    if (command == "from-dbf" && (rc == FQV_CONV_ERR_FILE || rc == FQV_CONV_ERR_LAYOUT)) {
        const std::string columns = DbfColumns(sourcePath);
        if (!columns.empty()) std::fprintf(stderr, "  the table's columns: %s\n", columns.c_str());
    } else if ((command == "to-dbf" || command == "to-csv") && rc == FQV_CONV_ERR_LAYOUT) {
        const std::string fields = DataFields(sourcePath);
        if (!fields.empty()) std::fprintf(stderr, "  the data file's fields: %s\n", fields.c_str());
    }
    return kExitFailure;
}

}  // namespace dirir::tool
