// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "convert_fixture.h"

namespace dirir::test {
namespace {

using DbfTest = ConvertTest;

// Padded to 5 + 15 = 20 bytes, the full size of the text fields it is used in, so it reads the
// same in a data file and in a DBF record.
const std::string kHello = "hello" + std::string(15, ' ');

// Without a layout an integer becomes N 5,0, a number N 12,2 and a text a C column of its own
// size. The columns are named CAMPO1, CAMPO2 and so on by position.
TEST_F(DbfTest, DefaultColumns) {
    const std::string data = Put("d.dat", DataFile({{kInt, 2}, {kNum, 8}, {kText, 20}}, 2,
                                                   Int(7) + Num(1234.5) + kHello + Int(65535) +
                                                       Num(-99999999.99) + std::string(20, 'z')));
    ASSERT_EQ(FQVBasicConvToDBF(data.c_str(), Path("o.dbf").c_str(), nullptr), 0);
    // The header length is 32 + 3 * 32 + 1 = 129 (0x81): the fixed part, one descriptor per column
    // and the terminator. The record length is 1 + 5 + 12 + 20 = 38 (0x26), where the 1 is the
    // deletion flag.
    const std::string dbf = ReadFile(Path("o.dbf"));
    // 3, 24-05-17, 2 records, header 129, record 38
    EXPECT_EQ(dbf.substr(0, 12), std::string("\x03\x18\x05\x11\x02\0\0\0\x81\0\x26\0", 12));
    EXPECT_EQ(dbf.substr(12, 20), std::string(20, '\0'));
    // In a descriptor the name fills 11 bytes, the type letter follows at offset 11, the width is
    // at 16 and the decimals at 17. The byte at offset 20 is 1.
    EXPECT_EQ(dbf.substr(32, 32),
              std::string("CAMPO1\0\0\0\0\0N\0\0\0\0\x05\0\0\0\x01", 21) + std::string(11, '\0'));
    // The first space of each record is the flag of a live record. -99999999.99 is exactly 12
    // characters and 65535 exactly 5, so neither has padding in front.
    EXPECT_EQ(dbf,
              Dbf({{"CAMPO1", 'N', 5, 0}, {"CAMPO2", 'N', 12, 2}, {"CAMPO3", 'C', 20, 0}}, 2,
                  "     7     1234.50" + kHello + " 65535-99999999.99" + std::string(20, 'z')));
}

TEST_F(DbfTest, EmptyLayoutMeansDefaultColumns) {
    const std::string data = Put("d.dat", DataFile({{kInt, 2}}, 1, Int(3)));
    // A layout with no entries must act like a null pointer, not like a layout whose column count
    // fails to match.
    const FieldLayout none = Layout({});
    ASSERT_EQ(FQVBasicConvToDBF(data.c_str(), Path("o.dbf").c_str(), &none), 0);
    EXPECT_EQ(ReadFile(Path("o.dbf")), Dbf({{"CAMPO1", 'N', 5, 0}}, 1, "     3"));
}

// One number per row through a column of the given width and decimals.
struct NumberCase {
    double value;
    unsigned char width;
    unsigned char decimals;
    // The column's contents alone, without the flag byte that stands before it in the record.
    std::string text;
};

TEST_F(DbfTest, NumberBoundsAndAsterisks) {
    // With width w and d decimals these results fit the limits value < 10^(w-d-1) and value >
    // -10^(w-d-2). For 12,2 that is 10^9 and -10^8. For 5,0 it is 10^4 and -10^3, so 10000 gives
    // asterisks although its five digits would fit: a place is kept for the point even without
    // decimals. 0.125 is an exact tie and goes to the even digit, 0.12.
    const NumberCase cases[] = {
        {1234.5, 12, 2, "     1234.50"},
        {1e9, 12, 2, std::string(12, '*')},
        {-123456789, 12, 2, std::string(12, '*')},
        {999999999.99, 12, 2, "999999999.99"},
        {-99999999.99, 12, 2, "-99999999.99"},
        {-100000000, 12, 2, std::string(12, '*')},
        {9999, 5, 0, " 9999"},
        {10000, 5, 0, "*****"},
        {-999, 5, 0, " -999"},
        {-1000, 5, 0, "*****"},
        {0.125, 6, 2, "  0.12"},
        {-0.001, 6, 2, " -0.00"},
        {0.0005, 3, 5, "0.0"},  // more decimals than width: the first w characters
        {1, 1, 0, "*"},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.value);
        const std::string data = Put("d.dat", DataFile({{kNum, 8}}, 1, Num(c.value)));
        const FieldLayout layout = Layout({{'N', c.width, c.decimals, "AMOUNT"}});
        // A number too large for its column is not an error: the conversion succeeds and the
        // column is filled with asterisks.
        ASSERT_EQ(FQVBasicConvToDBF(data.c_str(), Path("o.dbf").c_str(), &layout), 0);
        EXPECT_EQ(ReadFile(Path("o.dbf")),
                  Dbf({{"AMOUNT", 'N', c.width, c.decimals}}, 1, " " + c.text));
    }
}

TEST_F(DbfTest, IntegersAndTextsInTheirWidths) {
    // Integers are handled differently from doubles: one that is too wide loses its leading digits
    // and gets no asterisks. The explicit length 4 keeps the NUL inside the text, where a plain
    // literal would end.
    const std::string data = Put("d.dat", DataFile({{kInt, 2}, {kText, 4}, {kText, 4}}, 1,
                                                   Int(65535) + std::string("ab\0d", 4) + "wxyz"));
    const FieldLayout layout = Layout({{'N', 3, 0, "N3"}, {'C', 6, 9, "WIDE"}, {'C', 2, 0, "CUT"}});
    ASSERT_EQ(FQVBasicConvToDBF(data.c_str(), Path("o.dbf").c_str(), &layout), 0);
    // the last 3 digits; NUL bytes kept and spaces added; the first 2 bytes;
    // decimals only ever for number columns
    EXPECT_EQ(ReadFile(Path("o.dbf")),
              Dbf({{"N3", 'N', 3, 0}, {"WIDE", 'C', 6, 0}, {"CUT", 'C', 2, 0}}, 1,
                  " 535" + std::string("ab\0d  ", 6) + "wx"));
}

TEST_F(DbfTest, LongColumnNamesKeepTenCharacters) {
    const std::string data = Put("d.dat", DataFile({{kInt, 2}}, 0, ""));
    FieldLayout layout = Layout({{'N', 5, 0}});
    std::memset(layout.entries[0].name, 'X', 11);  // no NUL at all
    ASSERT_EQ(FQVBasicConvToDBF(data.c_str(), Path("o.dbf").c_str(), &layout), 0);
    // The name field starts at offset 32, with the first descriptor. Its eleventh byte must stay
    // NUL, so ten characters are the most a name can keep.
    EXPECT_EQ(ReadFile(Path("o.dbf")).substr(32, 11), std::string(10, 'X') + '\0');
}

TEST_F(DbfTest, LayoutThatDoesNotFitIsRefusedBeforeTheDbfIsCreated) {
    // The file has no records, so each refusal comes from comparing fields with columns. An
    // integer needs N without decimals, a number needs N, a text needs C, and there must be one
    // column per field. The type letters are case-sensitive.
    const std::string data = Put("d.dat", DataFile({{kInt, 2}, {kNum, 8}, {kText, 4}}, 0, ""));
    struct {
        const char* what;
        FieldLayout layout;
    } cases[] = {
        {"too few", Layout({{'N', 5}, {'N', 12, 2}})},
        {"too many", Layout({{'N', 5}, {'N', 12, 2}, {'C', 4}, {'C', 4}})},
        {"integer with decimals", Layout({{'N', 5, 1}, {'N', 12, 2}, {'C', 4}})},
        {"integer as text", Layout({{'C', 5}, {'N', 12, 2}, {'C', 4}})},
        {"number as text", Layout({{'N', 5}, {'C', 12}, {'C', 4}})},
        {"text as number", Layout({{'N', 5}, {'N', 12, 2}, {'N', 4}})},
        {"lower-case type", Layout({{'n', 5}, {'N', 12, 2}, {'C', 4}})},
        {"date column", Layout({{'N', 5}, {'N', 12, 2}, {'D', 8}})},
    };
    // The destination exists beforehand, so the loop shows that a refused layout does not even
    // truncate it.
    const std::string out = Put("o.dbf", "keep me");
    for (const auto& c : cases) {
        EXPECT_EQ(FQVBasicConvToDBF(data.c_str(), out.c_str(), &c.layout), FQV_CONV_ERR_LAYOUT)
            << c.what;
        EXPECT_EQ(ReadFile(out), "keep me") << c.what;
    }
}

TEST_F(DbfTest, HeaderDateIsTheLocalDate) {
    // A null source brings back the real clock in place of the fixed 24-05-17 that DefaultColumns
    // expects.
    SetDbfDateSource(nullptr);
    const std::time_t now = std::time(nullptr);
    const std::tm local = *std::localtime(&now);
    const std::string data = Put("d.dat", DataFile({{kInt, 2}}, 0, ""));
    ASSERT_EQ(FQVBasicConvToDBF(data.c_str(), Path("o.dbf").c_str(), nullptr), 0);
    const std::string dbf = ReadFile(Path("o.dbf"));
    // tm_year counts from 1900, so 2024 is 124 and is stored as 24. tm_mon counts from 0, hence
    // the 1 added for the month.
    EXPECT_EQ(dbf[1], local.tm_year % 100);
    EXPECT_EQ(dbf[2], local.tm_mon + 1);
    EXPECT_EQ(dbf[3], local.tm_mday);
}

// ---- reader ----

struct ReadCase {
    const char* what;
    std::string dbf;
    // Null lets the reader derive the fields from the column types and widths.
    const FieldLayout* layout;
    int rc;
    std::string data;  // the whole data file expected, or "" for none created
};

TEST_F(DbfTest, Reader) {
    // Without a layout, N 4,0 becomes an integer, while N 5,0 becomes a number: five digits can
    // reach 99999, more than two bytes hold. C, D and L columns become texts of the column's
    // width.
    const std::vector<DbfColumnSpec> mixed = {{"ID", 'N', 4, 0},
                                              {"AMOUNT", 'N', 5, 0},
                                              {"NAME", 'C', 4, 0},
                                              {"DAY", 'D', 8, 0},
                                              {"OK", 'L', 1, 0}};
    const std::vector<Field> mixedFields = {
        {kInt, 2}, {kNum, 8}, {kText, 4}, {kText, 8}, {kText, 1}};
    // The rows leave out the flag byte, so that each case can put its own in front. A row is 4 + 5
    // + 4 + 8 + 1 = 22 bytes and a record 23.
    const std::string row1 = "  12  3.5ab  20240517T";
    // -1e3 shows that a number column may hold exponent form. It reads as -1000.
    const std::string row2 = "9999 -1e3abcd19991231F";
    const std::string fields1 = Int(12) + Num(3.5) + "ab  " + "20240517" + "T";
    const std::string fields2 = Int(9999) + Num(-1000) + "abcd" + "19991231" + "F";
    const FieldLayout wide = Layout({{kText, 10}});
    // Texts shorter than their columns keep the first bytes: 2 of "ab  " and 3 of "20240517",
    // which gives "202". Any N column may be read as a number, also one that would be an integer
    // by default.
    const FieldLayout asNumbers = Layout({{kNum}, {kNum}, {kText, 2}, {kText, 3}, {kText, 1}});
    const FieldLayout textOverNumber =
        Layout({{kText, 4}, {kNum}, {kText, 4}, {kText, 8}, {kText, 1}});
    // Type 3 is refused here, although the text writers step over such a field in an existing data
    // file.
    const FieldLayout oddType = Layout({{kInt}, {3, 8}, {kText, 4}, {kText, 8}, {kText, 1}});
    const FieldLayout shortLayout = Layout({{kInt}});
    // Eleven columns are one more than the reader takes without a layout. The ten below are the
    // accepted neighbour.
    std::vector<DbfColumnSpec> eleven(11, {"C", 'C', 1, 0});
    std::vector<DbfColumnSpec> ten(10, {"C", 'C', 1, 0});
    std::string tooShortHeader = Dbf({}, 0, "");
    // Offset 8 holds the header length. 32 leaves no room for the terminator byte, since even a
    // table without columns needs 33.
    tooShortHeader.replace(8, 2, U16(32));
    // Five columns make a header of 32 * 6 + 1 = 193 bytes. Cut 23 bytes later, the file ends just
    // where the second flag byte should be, which gives the layout code. Cut at 27, it ends four
    // bytes into the second record, which gives the file code. The record count in the header
    // includes deleted records, so three promised with one deleted give two in the data file.
    const ReadCase cases[] = {
        {"default fields", Dbf(mixed, 2, " " + row1 + " " + row2), nullptr, 0,
         DataFile(mixedFields, 2, fields1 + fields2)},
        {"deleted record skipped", Dbf(mixed, 3, " " + row1 + "*" + row2 + " " + row2), nullptr, 0,
         DataFile(mixedFields, 2, fields1 + fields2)},
        {"stray flag byte: the next byte is the flag", Dbf(mixed, 2, "X " + row1 + "?*" + row2),
         nullptr, 0, DataFile(mixedFields, 1, fields1)},
        {"0x83 header", Dbf(mixed, 1, " " + row1, 0x83), nullptr, 0,
         DataFile(mixedFields, 1, fields1)},
        {"layout", Dbf(mixed, 1, " " + row1), &asNumbers, 0,
         DataFile({{kNum, 8}, {kNum, 8}, {kText, 2}, {kText, 3}, {kText, 1}}, 1,
                  Num(12) + Num(3.5) + "ab" + "202" + "T")},
        {"text wider than its column gets NUL bytes", Dbf({{"S", 'C', 4, 0}}, 1, " wxyz"), &wide, 0,
         DataFile({{kText, 10}}, 1, std::string("wxyz\0\0\0\0\0\0", 10))},
        {"N width 5 is a number", Dbf({{"A", 'N', 5, 0}, {"B", 'N', 4, 1}}, 1, "    42 1.5"),
         nullptr, 0, DataFile({{kNum, 8}, {kNum, 8}}, 1, Num(42) + Num(1.5))},
        {"ten columns", Dbf(ten, 0, ""), nullptr, 0,
         DataFile(std::vector<Field>(10, {kText, 1}), 0, "")},
        {"empty table", Dbf({{"A", 'N', 3, 0}}, 0, ""), nullptr, 0, DataFile({{kInt, 2}}, 0, "")},
        {"ends before a record", Dbf(mixed, 3, " " + row1).substr(0, 32 * 6 + 1 + 23), nullptr,
         FQV_CONV_ERR_LAYOUT, DataFile(mixedFields, 1, fields1)},
        {"ends inside a record", Dbf(mixed, 2, " " + row1 + " 655").substr(0, 32 * 6 + 1 + 27),
         nullptr, FQV_CONV_ERR_FILE, DataFile(mixedFields, 1, fields1)},
        {"deleted record cut short", Dbf(mixed, 2, " " + row1 + "*abc").substr(0, 32 * 6 + 1 + 27),
         nullptr, FQV_CONV_ERR_FILE, DataFile(mixedFields, 1, fields1)},
        {"memo column without layout", Dbf({{"MEMO", 'M', 10, 0}}, 0, ""), nullptr,
         FQV_CONV_ERR_FILE, ""},
        {"eleven columns", Dbf(eleven, 0, ""), nullptr, FQV_CONV_ERR_FIELD_COUNT, ""},
        {"header shorter than 33", tooShortHeader, nullptr, FQV_CONV_ERR_FIELD_COUNT, ""},
        {"65001 records", Dbf({{"A", 'N', 3, 0}}, 65001, ""), nullptr, FQV_CONV_ERR_RECORD_COUNT,
         ""},
        {"not a dBase III table", Dbf({{"A", 'N', 3, 0}}, 0, "", 0x30), nullptr, FQV_CONV_ERR_FILE,
         ""},
        {"header cut short", Dbf({{"A", 'N', 3, 0}}, 0, "").substr(0, 31), nullptr,
         FQV_CONV_ERR_FILE, ""},
        {"descriptors cut short", Dbf({{"A", 'N', 3, 0}}, 0, "").substr(0, 60), nullptr,
         FQV_CONV_ERR_FILE, ""},
        {"no terminator byte", Dbf({{"A", 'N', 3, 0}}, 0, "").substr(0, 64), nullptr,
         FQV_CONV_ERR_FILE, ""},
        {"layout count differs", Dbf(mixed, 1, " " + row1), &shortLayout, FQV_CONV_ERR_LAYOUT, ""},
        {"text over a number column", Dbf(mixed, 1, " " + row1), &textOverNumber,
         FQV_CONV_ERR_LAYOUT, ""},
        {"unknown field type", Dbf(mixed, 1, " " + row1), &oddType, FQV_CONV_ERR_LAYOUT, ""},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string in = Put("in.dbf", c.dbf);
        const std::string out = Path("o.dat");
        // Every case uses the same destination name, so the result of the case before has to go
        // first or the check for a missing file would mean nothing.
        std::filesystem::remove(out);
        EXPECT_EQ(FQVBasicConvFromDBF(in.c_str(), out.c_str(), c.layout), c.rc);
        EXPECT_TRUE(TemporariesOf(out).empty());
        if (c.rc != FQV_CONV_OK) {
            // A failed conversion makes no destination (and leaves one alone).
            EXPECT_FALSE(Exists(out));
            // The same failure once more, now with a file in the way, which must keep its old
            // contents.
            Put("o.dat", "the file before");
            EXPECT_EQ(FQVBasicConvFromDBF(in.c_str(), out.c_str(), c.layout), c.rc);
            EXPECT_EQ(ReadFile(out), "the file before");
        } else {
            EXPECT_EQ(ReadFile(out), c.data);
        }
    }
}

// Written with the default columns and read back without a layout: texts
// unchanged, numbers rounded to two decimals, integers become numbers.
TEST_F(DbfTest, RoundTripWithDefaults) {
    // 1234.567 is stored as 1234.57. -0.125 is an exact tie and is stored as -0.12. Neither comes
    // back as it was, so the expected files hold the rounded values.
    const std::string data = Put("d.dat", DataFile({{kInt, 2}, {kNum, 8}, {kText, 20}}, 2,
                                                   Int(7) + Num(1234.567) + kHello + Int(65535) +
                                                       Num(-0.125) + std::string(20, 'z')));
    ASSERT_EQ(FQVBasicConvToDBF(data.c_str(), Path("o.dbf").c_str(), nullptr), 0);
    ASSERT_EQ(FQVBasicConvFromDBF(Path("o.dbf").c_str(), Path("b.dat").c_str(), nullptr), 0);
    // The integers were written to N 5,0 columns, and the reader takes that width as numbers, so 7
    // and 65535 return in eight bytes each.
    EXPECT_EQ(ReadFile(Path("b.dat")), DataFile({{kNum, 8}, {kNum, 8}, {kText, 20}}, 2,
                                                Num(7) + Num(1234.57) + kHello + Num(65535) +
                                                    Num(-0.12) + std::string(20, 'z')));
    // with the data file's own layout the integers come back as integers
    const FieldLayout layout = Layout({{kInt}, {kNum}, {kText, 20}});
    ASSERT_EQ(FQVBasicConvFromDBF(Path("o.dbf").c_str(), Path("c.dat").c_str(), &layout), 0);
    EXPECT_EQ(ReadFile(Path("c.dat")), DataFile({{kInt, 2}, {kNum, 8}, {kText, 20}}, 2,
                                                Int(7) + Num(1234.57) + kHello + Int(65535) +
                                                    Num(-0.12) + std::string(20, 'z')));
}

}  // namespace
}  // namespace dirir::test
