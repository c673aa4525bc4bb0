// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "convert_fixture.h"

namespace dirir::test {
namespace {

using TextTest = ConvertTest;

// Pins the text format byte by byte in both directions: FQVBasicConvToText turns a data file into
// lines, and FQVBasicConvFromText cuts lines back into fixed-length records by a layout of text
// fields. Tests write their input with Put, convert by path and compare files and return codes.
// Written text closes with the byte 1A, which the reader takes as the end outside a record and as
// data inside one. A failed conversion must leave the destination untouched, or absent if there
// was none.
TEST_F(TextTest, WriterExampleAndTerminators) {
    const std::string data =
        Put("d.dat", DataFile({{kInt, 2}, {kNum, 8}, {kText, 3}}, 2,
                              Int(7) + Num(-2.5) + "ABC" + Int(65535) + Num(1234.5) + "x y"));
    struct {
        int terminator;
        std::string end;
    } cases[] = {{0, "\r\n"}, {1, "\r"}, {2, "\n"}, {3, ""}, {-5, ""}};
    // Only 0, 1 and 2 pick a line end; 3 and -5 run the records together. Numbers take 12
    // characters with the sign included, so -2.5 becomes -00000002.50.
    for (const auto& c : cases) {
        ASSERT_EQ(FQVBasicConvToText(data.c_str(), Path("t.txt").c_str(), c.terminator), 0);
        EXPECT_EQ(ReadFile(Path("t.txt")),
                  "000007-00000002.50ABC" + c.end + "065535000001234.50x y" + c.end + "\x1A")
            << c.terminator;
    }
}

// Twelve characters is a minimum: 1e12 needs 16 and -1e12 needs 17, nothing is cut, and the text
// after them moves right. 0.125 comes out as .12, not .13.
TEST_F(TextTest, WideNumbersShiftTheLine) {
    const std::string data =
        Put("d.dat", DataFile({{kNum, 8}, {kText, 2}}, 3,
                              Num(1e12) + "ab" + Num(-1e12) + "cd" + Num(0.125) + "ef"));
    ASSERT_EQ(FQVBasicConvToText(data.c_str(), Path("t.txt").c_str(), 2), 0);
    EXPECT_EQ(ReadFile(Path("t.txt")),
              "1000000000000.00ab\n-1000000000000.00cd\n000000000.12ef\n\x1A");
}

struct ReadCase {
    const char* what;
    std::string input;
    int rc;
    unsigned records;
    std::string body;
};

// Records are 3 + 2 = 5 bytes. The reader skips line ends in front of a record, takes 5 bytes
// whatever they are, then drops the rest of that line. In the short line case the 5 are A, B, CR,
// LF and C, and DEFG is dropped.
TEST_F(TextTest, Reader) {
    const FieldLayout layout = Layout({{kText, 3}, {kText, 2}});
    const ReadCase cases[] = {
        {"rest of the line dropped", "ABCDEFG\r\n", 0, 1, "ABCDE"},
        {"short line takes the line end and the next line", "AB\r\nCDEFG\r\n", 0, 1, "AB\r\nC"},
        {"empty lines skipped", "\r\n\r\nABCDE\n\n\rFGHIJ\r\n", 0, 2, "ABCDEFGHIJ"},
        {"last line without a line end counts", "ABCDE\r\nFGHIJ", 0, 2, "ABCDEFGHIJ"},
        {"end mark right after a record", "ABCDE\x1A", 0, 1, "ABCDE"},
        {"end mark after the rest of a line", "ABCDEFG\x1Azzzzz\r\n", 0, 1, "ABCDE"},
        {"end mark before a record",
         "ABCDE\r\n\x1A"
         "FGHIJ\r\n",
         0, 1, "ABCDE"},
        {"end mark inside a record is data",
         "A\x1A"
         "CDE\r\n",
         0, 1,
         "A\x1A"
         "CDE"},
        {"input ends inside a record", "ABCDE\r\nFG", FQV_CONV_ERR_FORMAT, 1, "ABCDE"},
        {"empty input", "", 0, 0, ""},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string in = Put("in.txt", c.input);
        Put("o.dat", "the file before");
        EXPECT_EQ(FQVBasicConvFromText(in.c_str(), Path("o.dat").c_str(), &layout), c.rc);
        EXPECT_TRUE(TemporariesOf(Path("o.dat")).empty());
        if (c.rc != FQV_CONV_OK) {
            // A failed conversion leaves the destination as it was.
            EXPECT_EQ(ReadFile(Path("o.dat")), "the file before");
            continue;
        }
        const std::string written = ReadFile(Path("o.dat"));
        // The 128-byte header depends on the fields and the record count, so it is checked apart
        // from the body.
        EXPECT_EQ(written.substr(0, 128), DataFile({{kText, 3}, {kText, 2}}, c.records, ""));
        EXPECT_EQ(written.substr(128), c.body);
    }
}

// A first field of size 0: records are still cut by the whole record length.
TEST_F(TextTest, FirstFieldOfSizeZero) {
    // Records are 0 + 3 = 3 bytes, so ABCD gives ABC and loses its D.
    const FieldLayout layout = Layout({{kText, 0}, {kText, 3}});
    const std::string in = Put("in.txt", "ABCD\r\nEFG\r\n");
    ASSERT_EQ(FQVBasicConvFromText(in.c_str(), Path("o.dat").c_str(), &layout), 0);
    EXPECT_EQ(ReadFile(Path("o.dat")), DataFile({{kText, 0}, {kText, 3}}, 2, "ABCEFG"));
}

TEST_F(TextTest, RefusedLayoutTouchesNoFile) {
    FieldLayout eleven = Layout({{kText, 1}});
    eleven.count = 11;
    const FieldLayout none = Layout({});
    const FieldLayout integer = Layout({{kText, 2}, {kInt}});
    const FieldLayout number = Layout({{kNum}});
    // Two fields pass the count check, but a record of 0 + 0 bytes would never use up any input.
    const FieldLayout empty = Layout({{kText, 0}, {kText, 0}});
    struct {
        const char* what;
        const FieldLayout* layout;
        int rc;
    } cases[] = {
        {"missing", nullptr, FQV_CONV_ERR_LAYOUT},
        {"no fields", &none, FQV_CONV_ERR_FIELD_COUNT},
        {"eleven fields", &eleven, FQV_CONV_ERR_FIELD_COUNT},
        {"integer field", &integer, FQV_CONV_ERR_FORMAT},
        {"number field", &number, FQV_CONV_ERR_FORMAT},
        {"no bytes per record", &empty, FQV_CONV_ERR_FORMAT},
    };
    const std::string out = Put("out.dat", "keep me");
    for (const auto& c : cases) {
        // the source does not even exist: the layout is refused first
        EXPECT_EQ(FQVBasicConvFromText(Path("missing").c_str(), out.c_str(), c.layout), c.rc)
            << c.what;
        EXPECT_EQ(ReadFile(out), "keep me") << c.what;
    }
    // The same missing source now gives the file error, so the codes above did come from the
    // layout.
    const FieldLayout good = Layout({{kText, 1}});
    EXPECT_EQ(FQVBasicConvFromText(Path("missing").c_str(), out.c_str(), &good), FQV_CONV_ERR_FILE);
    EXPECT_EQ(ReadFile(out), "keep me");
}

TEST_F(TextTest, RoundTrip) {
    std::string body;
    for (int i = 0; i < 50; ++i) body += "rec" + std::to_string(100 + i) + "  ";
    const std::string data = Put("d.dat", DataFile({{kText, 6}, {kText, 2}}, 50, body));
    const FieldLayout layout = Layout({{kText, 6}, {kText, 2}});
    // Terminators without a line end are left out: the reader drops what follows a record up to
    // the next line end, so only the first of the 50 records would come back.
    for (int terminator : {0, 1, 2}) {
        ASSERT_EQ(FQVBasicConvToText(data.c_str(), Path("t.txt").c_str(), terminator), 0);
        ASSERT_EQ(FQVBasicConvFromText(Path("t.txt").c_str(), Path("b.dat").c_str(), &layout), 0);
        EXPECT_EQ(ReadFile(Path("b.dat")), ReadFile(data)) << terminator;
    }
}

TEST_F(TextTest, AtMost65535Records) {
    std::string input;
    for (unsigned i = 0; i < 65536; ++i) input += "x\n";
    const std::string in = Put("many.txt", input);
    const FieldLayout layout = Layout({{kText, 1}});
    EXPECT_EQ(FQVBasicConvFromText(in.c_str(), Path("o.dat").c_str(), &layout),
              FQV_CONV_ERR_RECORD_COUNT);
    EXPECT_FALSE(Exists(Path("o.dat")));
    // Cuts the last x and its line end, which leaves 65535 lines.
    input.resize(input.size() - 2);
    Put("many.txt", input);
    EXPECT_EQ(FQVBasicConvFromText(in.c_str(), Path("o.dat").c_str(), &layout), 0);
    const std::string written = ReadFile(Path("o.dat"));
    // The count is 16 bits at byte 10, so 65536 would wrap to 0.
    EXPECT_EQ(written.substr(10, 2), U16(65535));
    EXPECT_EQ(written.size(), 128u + 65535);
}

}  // namespace
}  // namespace dirir::test
