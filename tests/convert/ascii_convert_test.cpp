// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "convert_fixture.h"

namespace dirir::test {
namespace {

using AsciiTest = ConvertTest;

// Drives the two converters between binary data files and comma-separated text. The writer's
// output is compared byte for byte; the reader runs through a table of inputs, checking the return
// code, the record count in the header and the bytes after it. Further tests cover the header
// built from a layout, refused layouts, a round trip through both directions and the limit on
// records. Inputs and outputs live in the fixture's temporary folder, and a failed conversion must
// not change an existing destination.
TEST_F(AsciiTest, WriterExampleAndTerminators) {
    // Two records of 2 + 8 + 4 = 14 bytes. The last text holds a NUL, so its length is given
    // explicitly; a plain literal would stop at "x and a quote".
    const std::string body =
        Int(7) + Num(1.5) + "AB  " + Int(65535) + Num(123456789) + std::string("x\"\0y", 4);
    const std::string data =
        Put("d.dat", DataFile({{kInt, 2}, {kNum, 8}, {kText, 4}}, 2, std::string(body)));
    // The 28 counts the NUL inside the text. The writer copies the inner quote as it is, without
    // doubling it.
    const std::string second = std::string("65535,1.23456789E+008,\"x\"\0y\"", 28);
    struct {
        int terminator;
        std::string end;
    } cases[] = {{0, "\r\n"}, {1, "\r"}, {2, "\n"}, {3, ""}, {7, ""}};
    // Terminators 3 and 7 both put nothing between the records; the end mark \x1A follows the last
    // record in each case.
    for (const auto& c : cases) {
        ASSERT_EQ(FQVBasicConvToAsc(data.c_str(), Path("a.txt").c_str(), c.terminator), 0);
        EXPECT_EQ(ReadFile(Path("a.txt")), "7,1.5,\"AB  \"" + c.end + second + c.end + "\x1A")
            << c.terminator;
    }
}

// One reader input with its expected outcome. The records and body members are compared only when
// rc is FQV_CONV_OK.
struct ReadCase {
    const char* what;
    std::string input;
    FieldLayout layout;
    int rc;
    unsigned records;  // in the new header
    std::string body;  // the bytes after the header
};

std::vector<ReadCase> ReadCases() {
    const FieldLayout three = Layout({{kInt}, {kInt}, {kInt}});
    const FieldLayout intText = Layout({{kInt}, {kText, 3}});
    const FieldLayout text5 = Layout({{kText, 5}});
    const std::string one23 = Int(1) + Int(2) + Int(3);
    // Line ends separate fields just as commas do, so records need not match lines. Integers wrap
    // at 16 bits: 70000 - 65536 = 4464, and -1 becomes 65535. In "1,,2" the first comma ends the
    // integer and the second belongs to the text, which is padded to ",2 ". The limit of 81
    // characters applies to the field as read, before it is cut to its size: x and 80 spaces pass
    // for a 5-byte text, one more space fails.
    return {
        {"one line, two records", "1,2,3,4,5,6\r\n", three, 0, 2, one23 + Int(4) + Int(5) + Int(6)},
        {"three lines, one record", "1\r\n2\r\n3\r\n", three, 0, 1, one23},
        {"bare CR and LF", "1\r2\n3\n", three, 0, 1, one23},
        {"end mark after the last line", "1,2,3\r\n\x1A", three, 0, 1, one23},
        {"end mark, then anything", "1,2,3\r\n\x1Agarbage", three, 0, 1, one23},
        {"no line end after the last field", "1,2,3", three, 0, 1, one23},
        {"empty input", "", three, 0, 0, ""},
        {"only the end mark", "\x1A", three, 0, 0, ""},
        {"blank lines and spaces", "\r\n  \r\n 1, 2,3\r\n\r\n", three, 0, 1, one23},
        {"ends inside a record", "1,2\r\n", three, FQV_CONV_ERR_FORMAT, 0, Int(1) + Int(2)},
        {"ends inside the next record", "1,2,3\r\n4\r\n", three, FQV_CONV_ERR_FORMAT, 1,
         one23 + Int(4)},
        {"end mark inside a record", "1,2,3\r\n4,\x1A", three, FQV_CONV_ERR_FORMAT, 1,
         one23 + Int(4)},
        {"integers keep their low 16 bits", "-1,65536,70000\n", three, 0, 1,
         Int(65535) + Int(0) + Int(4464)},
        {"integer parse stops at the first misfit", "12abc,+7,x\n", three, 0, 1,
         Int(12) + Int(7) + Int(0)},
        {"two commas: the second starts the text", "1,,2\r\n", intText, 0, 1, Int(1) + ",2 "},
        {"empty quotes", "1,\"\"\r\n", intText, 0, 1, Int(1) + "   "},
        {"quoted comma", "\"a,b\",5\r\n", Layout({{kText, 3}, {kInt}}), 0, 1, "a,b" + Int(5)},
        {"space after the closing quote", "1,\"ab\"  \r\n", intText, 0, 1, Int(1) + "ab "},
        {"stray character after the quote", "1,\"ab\"c\r\n", intText, FQV_CONV_ERR_FORMAT, 0,
         Int(1)},
        {"line end inside quotes", "1,\"a\nb\"\r\n", intText, FQV_CONV_ERR_FORMAT, 0, Int(1)},
        {"input ends inside quotes", "1,\"ab", intText, FQV_CONV_ERR_FORMAT, 0, Int(1)},
        {"quoted text cut to the size", "1,\"abcdef\"\n", intText, 0, 1, Int(1) + "abc"},
        {"plain text keeps inner and trailing spaces", " a b  \n", text5, 0, 1, "a b  "},
        {"plain text keeps the end mark", "ab\x1A\n", text5, 0, 1, "ab\x1A  "},
        {"81 characters fit", "x" + std::string(80, ' ') + "\n", text5, 0, 1, "x    "},
        {"82 characters do not", "x" + std::string(81, ' ') + "\n", text5, FQV_CONV_ERR_FORMAT, 0,
         ""},
        {"82 quoted characters do not", "\"" + std::string(82, 'q') + "\"\n", text5,
         FQV_CONV_ERR_FORMAT, 0, ""},
        {"numbers", "1.5, -2.5e3 ,abc\n", Layout({{kNum}, {kNum}, {kNum}}), 0, 1,
         Num(1.5) + Num(-2500) + Num(0)},
    };
}

TEST_F(AsciiTest, Reader) {
    for (const ReadCase& c : ReadCases()) {
        SCOPED_TRACE(c.what);
        const std::string in = Put("in.txt", c.input);
        // The destination exists beforehand, so a failure can be seen to keep it and a success to
        // replace it.
        const std::string out = Put("out.dat", "the file before");
        EXPECT_EQ(FQVBasicConvFromAsc(in.c_str(), out.c_str(), &c.layout), c.rc);
        // Holds for successes and failures alike, so it is checked before the two part ways.
        EXPECT_TRUE(TemporariesOf(out).empty());
        if (c.rc != FQV_CONV_OK) {
            // A failed conversion leaves the destination as it was.
            EXPECT_EQ(ReadFile(out), "the file before");
            continue;
        }
        const std::string written = ReadFile(out);
        // Must stop the test here: substr throws when its start lies beyond the end of a short
        // file.
        ASSERT_GE(written.size(), 128u);
        // Bytes 10 and 11 of the header hold the record count, low byte first.
        EXPECT_EQ(written.substr(10, 2), U16(c.records));
        EXPECT_EQ(written.substr(128), c.body);
    }
}

TEST_F(AsciiTest, ReaderHeaderFromTheLayout) {
    // Integers and numbers get their fixed sizes of 2 and 8 whatever width is given, here 0 and 3;
    // only the text takes its size from the layout. The name and the decimals leave no trace in
    // the header.
    const FieldLayout layout = Layout({{kInt, 0, 0, "IGNORED"}, {kNum, 3}, {kText, 20, 4}});
    const std::string in = Put("in.txt", "");
    ASSERT_EQ(FQVBasicConvFromAsc(in.c_str(), Path("o.dat").c_str(), &layout), 0);
    EXPECT_EQ(ReadFile(Path("o.dat")), DataFile({{kInt, 2}, {kNum, 8}, {kText, 20}}, 0, ""));
}

TEST_F(AsciiTest, RefusedLayoutLeavesTheDestinationAlone) {
    const std::string in = Put("in.txt", "1\r\n");
    const std::string out = Put("out.dat", "keep me");
    FieldLayout eleven = Layout({{kInt}});
    // Only the count is raised; the entries beyond the first stay zeroed.
    eleven.count = 11;
    struct {
        const char* what;
        const FieldLayout* layout;
        int rc;
    } cases[] = {
        {"missing", nullptr, FQV_CONV_ERR_LAYOUT},
        {"no fields", new FieldLayout(Layout({})), FQV_CONV_ERR_FIELD_COUNT},
        {"eleven fields", &eleven, FQV_CONV_ERR_FIELD_COUNT},
        {"unknown type", new FieldLayout(Layout({{kInt}, {3, 4}})), FQV_CONV_ERR_LAYOUT},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FQVBasicConvFromAsc(in.c_str(), out.c_str(), c.layout), c.rc) << c.what;
        EXPECT_EQ(ReadFile(out), "keep me") << c.what;
    }
    // Entries 1 and 3 are the ones made with new; entry 2 points to a local and entry 0 is null.
    // Reordering the table means changing these indexes.
    delete cases[1].layout;
    delete cases[3].layout;
    const FieldLayout one = Layout({{kInt}});
    // A valid layout from here on, so the error comes from the path: first a source that does not
    // exist, then a destination in a folder that does not exist.
    EXPECT_EQ(FQVBasicConvFromAsc(Path("missing").c_str(), out.c_str(), &one), FQV_CONV_ERR_FILE);
    EXPECT_EQ(FQVBasicConvFromAsc(in.c_str(), Path("no/such/dir").c_str(), &one),
              FQV_CONV_ERR_FILE);
}

// The writer's output reads back: integers and texts as they were, numbers
// rounded to eight decimals or nine significant digits.
TEST_F(AsciiTest, RoundTrip) {
    const std::string body = Int(0) + Num(1.23456789012) + "hello" + Int(65535) +
                             Num(-123456789012.0) + "a,b c" + Int(42) + Num(0.000000001234) +
                             "     ";
    const std::string data = Put("d.dat", DataFile({{kInt, 2}, {kNum, 8}, {kText, 5}}, 3, body));
    const FieldLayout layout = Layout({{kInt}, {kNum}, {kText, 5}});
    // 1.23456789012 loses the digits after the eighth decimal, and -123456789012 keeps nine
    // significant digits, giving -123456789000. The small number has only four digits, so it
    // survives whole.
    const std::string expected =
        DataFile({{kInt, 2}, {kNum, 8}, {kText, 5}}, 3,
                 Int(0) + Num(1.23456789) + "hello" + Int(65535) + Num(-123456789000.0) + "a,b c" +
                     Int(42) + Num(1.234e-9) + "     ");
    // Only the terminators that write a line end: without one, the closing quote of a record's
    // text would run straight into the next record's integer.
    for (int terminator : {0, 1, 2}) {
        ASSERT_EQ(FQVBasicConvToAsc(data.c_str(), Path("a.txt").c_str(), terminator), 0);
        ASSERT_EQ(FQVBasicConvFromAsc(Path("a.txt").c_str(), Path("b.dat").c_str(), &layout), 0);
        EXPECT_EQ(ReadFile(Path("b.dat")), expected) << terminator;
    }
}

// The header's record count is 16 bits: the 65536th record is refused and
// the file keeps the 65535 before it.
TEST_F(AsciiTest, AtMost65535Records) {
    std::string input;
    // Each record is two bytes of text, so cutting two bytes off the end later removes exactly one
    // record.
    for (unsigned i = 0; i < 65536; ++i) input += "1\n";
    const std::string in = Put("many.txt", input);
    const FieldLayout layout = Layout({{kInt}});
    EXPECT_EQ(FQVBasicConvFromAsc(in.c_str(), Path("o.dat").c_str(), &layout),
              FQV_CONV_ERR_RECORD_COUNT);
    // There was no destination before, and the refused conversion must not create one.
    EXPECT_FALSE(Exists(Path("o.dat")));
    // exactly 65535 is fine
    input.resize(input.size() - 2);
    // Overwrites the same file, so the path in `in` stays valid.
    Put("many.txt", input);
    EXPECT_EQ(FQVBasicConvFromAsc(in.c_str(), Path("o.dat").c_str(), &layout), 0);
    const std::string written = ReadFile(Path("o.dat"));
    EXPECT_EQ(written.substr(10, 2), U16(65535));
    // 128 header bytes and 65535 integers of 2 bytes: 131198 in all.
    EXPECT_EQ(written.size(), 128u + 2 * 65535);
}

}  // namespace
}  // namespace dirir::test
