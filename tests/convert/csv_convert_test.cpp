// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// FQVBasicConvToCsv byte for byte: the header row, RFC 4180 quoting, UTF-8
// from Windows-1252, no padding, shortest numbers, no end mark; and the
// failures that leave no destination (or an existing one as it was).
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "convert/convert_fixture.h"

namespace dirir::test {
namespace {

// Gives the CSV converter a source and an optional layout of column names, with the output at a
// fixed place in the test's temporary folder. Tests build a data file, call Convert and compare
// the whole result through Csv, so header row, quoting and line ends are checked together. The
// failure test also compares folder listings from before and after each call, which reveals a
// stray temporary as well as an unwanted destination.
class CsvConvert : public ConvertTest {
  protected:
    int Convert(const std::string& data, const FieldLayout* names) {
        return FQVBasicConvToCsv(data.c_str(), Path("out.csv").c_str(), names);
    }
    std::string Csv() const { return ReadFile(Path("out.csv")); }
    // Names of the files left in the folder.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_))
            names.push_back(e.path().filename().string());
        // Directory iteration has no fixed order; sorting makes two listings comparable.
        std::sort(names.begin(), names.end());
        return names;
    }
};

std::string Padded(const std::string& text, std::size_t size, char pad = ' ') {
    // The text must not be longer than size, or the unsigned subtraction wraps round to a huge
    // length.
    return text + std::string(size - text.size(), pad);
}

TEST_F(CsvConvert, TextFieldsAreQuotedOnlyWhereNeededAndDecodedToUtf8) {
    struct Case {
        const char* what;
        std::string stored;    // the field's bytes before padding
        std::string expected;  // the CSV field
    };
    // Quotes appear only around a comma, a quote or a line end, and an inner quote is doubled.
    // Byte \x80 becomes the three bytes of the euro sign, while \x81, which has no character in
    // Windows-1252, becomes U+0081. A NUL inside the text is dropped, so a, NUL, b gives ab.
    const Case cases[] = {
        {"plain", "plain", "plain"},
        {"comma", "a,b", "\"a,b\""},
        {"quote", "say \"hi\"", "\"say \"\"hi\"\"\""},
        {"line end", "one\r\ntwo", "\"one\r\ntwo\""},
        {"lone LF", "one\ntwo", "\"one\ntwo\""},
        {"Latin-1", "caf\xE9", "caf\xC3\xA9"},
        {"euro and quotes", "\x80 \x93x\x94", "\xE2\x82\xAC \xE2\x80\x9Cx\xE2\x80\x9D"},
        {"undefined byte", "\x81", "\xC2\x81"},
        {"inner NUL", std::string("a\0b", 3), "ab"},
        {"blank", "", ""},
        {"leading blanks kept", "  x", "  x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same text is stored twice, padded with blanks and then with NULs; both paddings must
        // vanish and give equal rows.
        const std::string data =
            Put("in.dat",
                DataFile({{kText, 12}}, 2, Padded(c.stored, 12) + Padded(c.stored, 12, '\0')));
        ASSERT_EQ(Convert(data, nullptr), 0);
        EXPECT_EQ(Csv(), "field_1\r\n" + c.expected + "\r\n" + c.expected + "\r\n");
    }
}

// The terminal number keeps about 15 digits: 123456789.123 comes back as
// the double nearest 123456789.12299997, and that is what the CSV says.
TEST_F(CsvConvert, NumbersAreTheShortestTextThatReadsBack) {
    struct Case {
        double value;
        unsigned integer;
        const char* expected;
    };
    const Case cases[] = {
        {0, 0, "0,0"},
        {1234.5, 65535, "65535,1234.5"},
        {-0.125, 7, "7,-0.125"},
        {0.1, 1, "1,0.1"},
        {1e20, 2, "2,1e+20"},
        {-7.25e-9, 3, "3,-7.25e-09"},
        {123456789.123, 4, "4,123456789.12299997"},
    };
    // All the cases go into one file, a record each, so the expected text grows in step with the
    // body.
    std::string body;
    std::string expected = "field_1,field_2\r\n";
    for (const Case& c : cases) {
        body += Int(c.integer) + Num(c.value);
        expected += std::string(c.expected) + "\r\n";
    }
    const std::string data =
        Put("in.dat", DataFile({{kInt, 2}, {kNum, 8}}, std::size(cases), body));
    ASSERT_EQ(Convert(data, nullptr), 0);
    EXPECT_EQ(Csv(), expected);
    // The text is compared with the value decoded from the stored bytes, not with c.value, because
    // storing may already have changed it, as with 123456789.123. The comparison is exact: the
    // text must read back as the same double.
    for (const Case& c : cases) {
        unsigned char stored[8];
        FQVBasicConvFromDouble(c.value, stored);
        double decoded = 0;
        FQVBasicConvToDouble(stored, &decoded);
        // Skips the integer column; each expected row has one comma, so strchr finds it.
        EXPECT_EQ(std::strtod(std::strchr(c.expected, ',') + 1, nullptr), decoded) << c.expected;
    }
}

TEST_F(CsvConvert, TheHeaderRowComesFromTheNames) {
    const std::string data =
        Put("in.dat", DataFile({{kInt, 2}, {kText, 3}, {kNum, 8}}, 1, Int(5) + "abc" + Num(2)));
    // Only the names count here: the zero types and widths do not match the file's fields and are
    // still accepted. An empty name falls back to field_ and the position counted from 1, here
    // field_3. Names are decoded and quoted like texts, so \xC9 becomes C3 89 and the comma brings
    // quotes.
    const FieldLayout names = Layout({{0, 0, 0, "ID"}, {0, 0, 0, "NOM,\xC9"}, {0, 0, 0, ""}});
    ASSERT_EQ(Convert(data, &names), 0);
    EXPECT_EQ(Csv(), "ID,\"NOM,\xC3\x89\",field_3\r\n5,abc,2\r\n");
}

TEST_F(CsvConvert, AFileWithoutRecordsGivesTheHeaderRowAlone) {
    const std::string data = Put("in.dat", DataFile({{kInt, 2}, {kText, 4}}, 0, ""));
    ASSERT_EQ(Convert(data, nullptr), 0);
    EXPECT_EQ(Csv(), "field_1,field_2\r\n");
}

// Each failure leaves the folder as it was: no destination, no temporary,
// and an existing destination untouched.
TEST_F(CsvConvert, FailuresLeaveNothingBehind) {
    const std::string good = Put("good.dat", DataFile({{kInt, 2}}, 1, Int(1)));
    // The header promises three records but only one follows, so the failure shows up after
    // reading has begun.
    const std::string shortFile = Put("short.dat", DataFile({{kInt, 2}}, 3, Int(1)));
    const std::string notData = Put("not.dat", "hello, world");
    const FieldLayout twoNames = Layout({{0, 0, 0, "A"}, {0, 0, 0, "B"}});
    struct Case {
        const char* what;
        std::string source;
        const FieldLayout* names;
        int expected;
    };
    const Case cases[] = {
        {"missing source", Path("missing.dat"), nullptr, FQV_CONV_ERR_FILE},
        {"not a data file", notData, nullptr, FQV_CONV_ERR_FORMAT},
        {"wrong number of names", good, &twoNames, FQV_CONV_ERR_LAYOUT},
        {"fewer records than the header says", shortFile, nullptr, FQV_CONV_ERR_FILE},
    };
    for (const bool existing : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (existing ? ", existing destination" : ""));
            // Clears what the previous round put there; removing a file that does not exist is no
            // error.
            std::filesystem::remove(Path("out.csv"));
            if (existing) Put("out.csv", "kept");
            // Taken after the destination is set up, so the listing must match whether or not
            // out.csv exists.
            const std::vector<std::string> before = Files();
            EXPECT_EQ(Convert(c.source, c.names), c.expected);
            EXPECT_EQ(Files(), before);
            if (existing) {
                EXPECT_EQ(Csv(), "kept");
            }
        }
    }
    EXPECT_EQ(FQVBasicConvToCsv(nullptr, Path("out.csv").c_str(), nullptr), FQV_CONV_ERR_FILE);
    EXPECT_EQ(FQVBasicConvToCsv(good.c_str(), nullptr, nullptr), FQV_CONV_ERR_FILE);
    // Source and destination are the same file: the call must be refused before anything is
    // written, which the next check confirms by comparing the source's bytes.
    EXPECT_EQ(FQVBasicConvToCsv(good.c_str(), good.c_str(), nullptr), FQV_CONV_ERR_FILE);
    EXPECT_EQ(ReadFile(good), DataFile({{kInt, 2}}, 1, Int(1)));
}

}  // namespace
}  // namespace dirir::test
