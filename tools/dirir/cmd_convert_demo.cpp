// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The conversion step of `dirir demo --calls`: a data file written by hand
// through every converter and back.
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "DIRir32.h"
#include "command.h"
#include "convert_inspect.h"
#include "convert_report.h"
#include "tool_parse.h"

namespace dirir::tool {
namespace {

// Takes a small data file built byte by byte through DBF, ASCII and text and back, printing the
// result of each conversion. The files sit in a new temporary folder, and each step back reads
// what the step before it wrote, so the order matters. A failed step is counted and the rest still
// run, with a missing file read as an empty string; a nonzero count becomes status 1. Only the
// file that came back from ASCII is compared byte for byte with the original.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Makes line ends visible while keeping the lines apart: CR LF comes out as \r\n in letters,
// followed by a real line break and an indent.
std::string Shown(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c == '\n') {
            out += "\\n\n    ";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '"') {
            out += '"';
        } else {
            out += PrintableBytes(&c, 1);
        }
    }
    return out;
}

// Returns true on success, so callers add its negation to their count of failures.
bool Step(const char* what, int rc) {
    std::printf("%-44s -> %d%s%s\n", what, rc, rc ? ": " : "",
                rc ? ConversionFailureText(rc, "").c_str() : "");
    return rc == 0;
}

int RunDemo() {
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/dirir-demo-convert-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::printf("cannot create a temporary folder\n");
        return 1;
    }
    const std::string dir = pattern;
    auto path = [&](const char* name) { return dir + "/" + name; };
    struct Row {
        unsigned id;
        double price;
        const char* name;
    } rows[] = {
        {7, 1.5, "apples    "}, {65535, -2.25, "pears     "}, {42, 1234567.891, "plums     "}};
    // a data file of (int, num, text:10) written by hand
    std::string data(128, '\0');
    data[0] = 'Q', data[1] = 'V', data[2] = 2, data[7] = 1;
    // The 20 is the length of one record as the loop below writes it: 2 bytes of id, 8 of price
    // and 10 of name. A change to the rows has to change it too.
    data[8] = 20, data[10] = 3, data[12] = 3;
    // Field entries lie four bytes apart, each a type followed by a size: 1 and 2 for int, 2 and 8
    // for num, 4 and 10 for text.
    data[15] = 1, data[16] = 2, data[19] = 2, data[20] = 8, data[23] = 4, data[24] = 10;
    for (const Row& r : rows) {
        unsigned char number[8];
        FQVBasicConvFromDouble(r.price, number);
        // The id goes in as two bytes, low one first: 42 becomes 2A 00 and 65535 becomes FF FF.
        // The names are appended as they are, so they must already be padded to 10 characters.
        data += static_cast<char>(r.id & 0xFF);
        data += static_cast<char>(r.id >> 8);
        data.append(reinterpret_cast<char*>(number), 8);
        data += r.name;
    }
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before it is dumped.
    std::ofstream(path("stock.dat"), std::ios::binary) << data;
    std::printf("folder %s\n", dir.c_str());
    int failures = DumpDataFile(path("stock.dat"), stdout) != 0;

    const std::string dat = path("stock.dat"), dbf = path("stock.dbf"), asc = path("stock.csv"),
                      txt = path("stock.txt");
    FieldLayout columns;
    std::memset(&columns, 0, sizeof columns);
    std::string error;
    columns = *ParseLayout("ID=int,PRICE=num:12.3,NAME=text:10", true, error);
    const FieldLayout asciiLayout = *ParseLayout("int,num,text:10", false, error);
    const FieldLayout textLayout = *ParseLayout("text:6,text:12,text:10", false, error);

    failures += !Step("FQVBasicConvToDBF (ID N 5.0, PRICE N 12.3, NAME C 10)",
                      FQVBasicConvToDBF(dat.c_str(), dbf.c_str(), &columns));
    const std::string table = Slurp(dbf);
    // A DBF file keeps its header length in bytes 8 and 9, low byte first: 81 00 means 129. The
    // casts keep a byte such as 81 from turning negative. A shorter file counts as having no
    // header.
    const std::size_t headerLength =
        table.size() >= 12
            ? (static_cast<unsigned char>(table[8]) | static_cast<unsigned char>(table[9]) << 8)
            : 0;
    std::printf("  %zu bytes; records:\n    %s\n", table.size(),
                Shown(table.size() > headerLength ? table.substr(headerLength) : "").c_str());
    failures += !Step("FQVBasicConvFromDBF (no layout)",
                      FQVBasicConvFromDBF(dbf.c_str(), path("from-dbf.dat").c_str(), nullptr));
    failures += DumpDataFile(path("from-dbf.dat"), stdout) != 0;

    failures += !Step("FQVBasicConvToAsc (CR LF)", FQVBasicConvToAsc(dat.c_str(), asc.c_str(), 0));
    std::printf("    %s\n", Shown(Slurp(asc)).c_str());
    failures += !Step("FQVBasicConvFromAsc (int,num,text:10)",
                      FQVBasicConvFromAsc(asc.c_str(), path("from-asc.dat").c_str(), &asciiLayout));
    failures += DumpDataFile(path("from-asc.dat"), stdout) != 0;

    failures += !Step("FQVBasicConvToText (LF)", FQVBasicConvToText(dat.c_str(), txt.c_str(), 2));
    std::printf("    %s\n", Shown(Slurp(txt)).c_str());
    failures +=
        !Step("FQVBasicConvFromText (text:6,text:12,text:10)",
              FQVBasicConvFromText(txt.c_str(), path("from-text.dat").c_str(), &textLayout));
    failures += DumpDataFile(path("from-text.dat"), stdout) != 0;

    // ASCII keeps every value of these rows exactly
    if (Slurp(path("from-asc.dat")) != data) {
        std::printf("the ASCII round trip changed the data file\n");
        ++failures;
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return failures ? 1 : 0;
}

DemoRegistration demo(20, "data-file conversion", RunDemo);

}  // namespace
}  // namespace dirir::tool
