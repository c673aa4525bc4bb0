// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "convert/data_file.h"

#include <gtest/gtest.h>

#include <functional>

#include "convert_fixture.h"
#include "guarded_text.h"

namespace dirir::test {
namespace {

using DataFileTest = ConvertTest;

// Each bad case changes the good header in one place, so the result code can only come from that
// byte or from the length. The field count at offset 12 is accepted at 28 and refused at 29, and a
// file one byte short of the 128-byte header is refused like an empty one.
TEST_F(DataFileTest, OpenChecksTheHeader) {
    const std::string good = DataFile({{kInt, 2}}, 0, "");
    std::string badMagic = good;
    badMagic[1] = 'W';
    std::string badVersion = good;
    badVersion[2] = 3;
    std::string tooManyFields = good;
    tooManyFields[12] = 29;
    std::string mostFields = good;
    mostFields[12] = 28;
    struct {
        const char* what;
        std::string bytes;
        int rc;
    } cases[] = {
        {"good", good, 0},
        {"28 fields", mostFields, 0},
        {"127 bytes", good.substr(0, 127), FQV_CONV_ERR_FORMAT},
        {"empty", "", FQV_CONV_ERR_FORMAT},
        {"magic", badMagic, FQV_CONV_ERR_FORMAT},
        {"version", badVersion, FQV_CONV_ERR_FORMAT},
        {"29 fields", tooManyFields, FQV_CONV_ERR_FORMAT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        unsigned char header[128];
        // The pointer starts as a non-null dummy, so the null check in the failure branch proves
        // that OpenDataFile itself cleared it. The dummy must never reach fclose, which is why a
        // null file is the rule on failure.
        std::FILE* file = reinterpret_cast<std::FILE*>(1);
        EXPECT_EQ(OpenDataFile(Put("d.dat", c.bytes).c_str(), header, &file), c.rc);
        if (c.rc == 0) {
            ASSERT_NE(file, nullptr);
            // The caller gets the header back as read. With no records the whole file is the 128
            // header bytes, so it can be compared with the case as a whole.
            EXPECT_EQ(std::string(reinterpret_cast<char*>(header), 128), c.bytes);
            std::fclose(file);
        } else {
            EXPECT_EQ(file, nullptr);
        }
    }
    unsigned char header[128];
    std::FILE* file;
    // A file that cannot be opened and a null name share one code, which differs from the code for
    // a file with wrong contents.
    EXPECT_EQ(OpenDataFile(Path("missing.dat").c_str(), header, &file), FQV_CONV_ERR_FILE);
    EXPECT_EQ(OpenDataFile(nullptr, header, &file), FQV_CONV_ERR_FILE);
}

// Building a header and finishing it are two steps: the record count is known only after the
// records are written, so FinishDataFile puts it in at the end.
TEST_F(DataFileTest, BuildAndFinishHeader) {
    // type 1 and 2 take their fixed sizes whatever the entry says
    const FieldLayout layout = Layout({{kInt, 9}, {kNum, 1}, {kText, 20}, {kText, 0}});
    unsigned char header[128];
    // The fill makes a byte that BuildDataHeader leaves unset show up in the comparison below.
    std::memset(header, 0xEE, sizeof header);
    BuildDataHeader(&layout, header);
    const std::string expected = DataFile({{kInt, 2}, {kNum, 8}, {kText, 20}, {kText, 0}}, 0, "");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(header), 128), expected);
    // The record size stands at offset 8 and is the sum of the field sizes: 2 + 8 + 20 + 0 = 30.
    // The empty text field adds nothing.
    EXPECT_EQ(expected.substr(8, 2), U16(30));

    std::FILE* file = std::fopen(Path("new.dat").c_str(), "wb");
    ASSERT_TRUE(WriteBytes(file, header, 128));
    ASSERT_TRUE(WriteBytes(file, "abc", 3));
    // The count goes to offset 10 although the file position is already past the data, and "abc"
    // must survive that. 513 is 0x0201, two different bytes, so swapped or dropped halves would be
    // noticed.
    EXPECT_EQ(FinishDataFile(file, header, 513), 0);
    std::fclose(file);
    const std::string written = ReadFile(Path("new.dat"));
    EXPECT_EQ(written.substr(10, 2), U16(513));
    EXPECT_EQ(written.substr(128), "abc");
}

// Codes 0, 1 and 2 pick CR LF, CR and LF. The other values tried here write nothing and still
// count as success.
TEST_F(DataFileTest, RecordTerminators) {
    struct {
        int terminator;
        const char* bytes;
    } cases[] = {{0, "\r\n"}, {1, "\r"}, {2, "\n"}, {3, ""}, {-1, ""}, {1000, ""}};
    for (const auto& c : cases) {
        // Binary mode keeps the C library from translating line ends on Windows, and "w" drops the
        // bytes of the case before.
        std::FILE* file = std::fopen(Path("t").c_str(), "wb");
        EXPECT_EQ(WriteRecordEnd(c.terminator, file), 0);
        std::fclose(file);
        EXPECT_EQ(ReadFile(Path("t")), c.bytes) << c.terminator;
    }
}

// The three writers share the data file side.
struct Writer {
    const char* name;
    // Takes the data file name and the destination name and gives the result code.
    std::function<int(const std::string&, const std::string&)> convert;
};

// The last argument is fixed for each writer, 0 for the two text forms and no layout for DBF, so a
// test can loop over all three with names alone.
const Writer kWriters[] = {
    {"ascii", [](auto& d, auto& o) { return FQVBasicConvToAsc(d.c_str(), o.c_str(), 0); }},
    {"text", [](auto& d, auto& o) { return FQVBasicConvToText(d.c_str(), o.c_str(), 0); }},
    {"dbf", [](auto& d, auto& o) { return FQVBasicConvToDBF(d.c_str(), o.c_str(), nullptr); }},
};

TEST_F(DataFileTest, NotADataFileLeavesNoDestination) {
    const std::string good = DataFile({{kInt, 2}}, 1, Int(5));
    std::string badMagic = good;
    badMagic[0] = 'X';
    std::string badVersion = good;
    badVersion[2] = 1;
    for (const Writer& w : kWriters) {
        // The third variant is cut to 100 bytes, less than a whole header. One destination name
        // serves every round because none of them may create it.
        for (const std::string& bytes : {badMagic, badVersion, good.substr(0, 100)}) {
            SCOPED_TRACE(w.name);
            const std::string out = Path("out");
            EXPECT_EQ(w.convert(Put("bad.dat", bytes), out), FQV_CONV_ERR_FORMAT);
            EXPECT_FALSE(Exists(out));
        }
        EXPECT_EQ(w.convert(Path("missing.dat"), Path("out")), FQV_CONV_ERR_FILE);
        EXPECT_FALSE(Exists(Path("out")));
    }
}

// With no records the two text forms shrink to their closing 0x1A byte, while the DBF still gets a
// full header with its column descriptors.
TEST_F(DataFileTest, EmptyDataFile) {
    const std::string data = Put("empty.dat", DataFile({{kInt, 2}, {kText, 3}}, 0, ""));
    ASSERT_EQ(FQVBasicConvToAsc(data.c_str(), Path("a").c_str(), 0), 0);
    EXPECT_EQ(ReadFile(Path("a")), "\x1A");
    ASSERT_EQ(FQVBasicConvToText(data.c_str(), Path("t").c_str(), 0), 0);
    EXPECT_EQ(ReadFile(Path("t")), "\x1A");
    ASSERT_EQ(FQVBasicConvToDBF(data.c_str(), Path("d").c_str(), nullptr), 0);
    EXPECT_EQ(ReadFile(Path("d")), Dbf({{"CAMPO1", 'N', 5, 0}, {"CAMPO2", 'C', 3, 0}}, 0, ""));
}

// A source that fails half way (three records promised, one and a half
// present): the records before the fault were written, yet the destination
// is left as it was.
TEST_F(DataFileTest, ShortDataFileFailsAndLeavesTheDestination) {
    // A record takes 2 + 2 = 4 bytes, so three need 12, but only 6 are there: the second record
    // has its integer and no text.
    const std::string data =
        Put("short.dat", DataFile({{kInt, 2}, {kText, 2}}, 3, Int(7) + "AB" + Int(8)));
    for (const Writer& w : kWriters) {
        const std::string out = Put(std::string("out_") + w.name, "the file before");
        EXPECT_EQ(w.convert(data, out), FQV_CONV_ERR_FILE) << w.name;
        EXPECT_EQ(ReadFile(out), "the file before") << w.name;
        // Keeping the old bytes is not enough: a failed run must also clear away any temporary
        // made for this destination.
        EXPECT_TRUE(TemporariesOf(out).empty()) << w.name;
        // The second run starts without a destination, to show that a failure does not create one
        // either.
        std::filesystem::remove(out);
        EXPECT_EQ(w.convert(data, out), FQV_CONV_ERR_FILE) << w.name;
        EXPECT_FALSE(Exists(out)) << w.name;
    }
}

// Names without an end are read no further than a file name can be long.
TEST_F(DataFileTest, FileNamesWithoutAnEndGive300) {
    const std::string data = Put("ok.dat", DataFile({{kInt, 2}}, 1, Int(5)));
    const std::string out = Path("o");
    // There are 8192 characters and no end to find, so a plain search for the length would run off
    // the text.
    GuardedText endless(8192, 'n');
    const char* name = endless.get();
    ASSERT_NE(name, nullptr);
    // The layouts are valid for the calls that take them, which leaves the name as the thing
    // refused.
    const FieldLayout ints = Layout({{kInt}});
    const FieldLayout texts = Layout({{kText, 2}});
    EXPECT_EQ(FQVBasicConvToAsc(data.c_str(), name, 0), FQV_CONV_ERR_FILE);
    EXPECT_EQ(FQVBasicConvToText(data.c_str(), name, 0), FQV_CONV_ERR_FILE);
    EXPECT_EQ(FQVBasicConvToDBF(data.c_str(), name, nullptr), FQV_CONV_ERR_FILE);
    EXPECT_EQ(FQVBasicConvFromAsc(data.c_str(), name, &ints), FQV_CONV_ERR_FILE);
    // From here the endless name is the source. The destination is a usable one and must not
    // appear.
    EXPECT_EQ(FQVBasicConvToAsc(name, out.c_str(), 0), FQV_CONV_ERR_FILE);
    EXPECT_EQ(FQVBasicConvFromAsc(name, out.c_str(), &ints), FQV_CONV_ERR_FILE);
    EXPECT_EQ(FQVBasicConvFromText(name, out.c_str(), &texts), FQV_CONV_ERR_FILE);
    EXPECT_EQ(FQVBasicConvFromDBF(name, out.c_str(), nullptr), FQV_CONV_ERR_FILE);
    EXPECT_FALSE(Exists(out));
}

TEST_F(DataFileTest, DestinationThatIsTheSourceIsRefused) {
    const std::string bytes = DataFile({{kInt, 2}}, 1, Int(5));
    const std::string data = Put("same.dat", bytes);
    for (const Writer& w : kWriters) {
        EXPECT_EQ(w.convert(data, data), FQV_CONV_ERR_FILE) << w.name;
        // The same file spelled another way. Comparing the two names as strings would miss it, and
        // opening the destination for writing could then destroy the source.
        EXPECT_EQ(w.convert(data, dir_ + "/./same.dat"), FQV_CONV_ERR_FILE) << w.name;
        EXPECT_EQ(ReadFile(data), bytes) << w.name;
    }
    const FieldLayout text = Layout({{kText, 2}});
    EXPECT_EQ(FQVBasicConvFromAsc(data.c_str(), data.c_str(), &text), FQV_CONV_ERR_FILE);
    EXPECT_EQ(FQVBasicConvFromText(data.c_str(), data.c_str(), &text), FQV_CONV_ERR_FILE);
    EXPECT_EQ(FQVBasicConvFromDBF(data.c_str(), data.c_str(), nullptr), FQV_CONV_ERR_FILE);
    EXPECT_EQ(ReadFile(data), bytes);
}

TEST_F(DataFileTest, NullNames) {
    const std::string data = Put("d.dat", DataFile({{kInt, 2}}, 0, ""));
    const FieldLayout layout = Layout({{kText, 2}});
    // A plain relative name. The check at the end shows that a null source is refused before the
    // destination is created.
    const char* out = "unused";
    EXPECT_EQ(FQVBasicConvToAsc(nullptr, out, 0), FQV_CONV_ERR_FILE);
    EXPECT_EQ(FQVBasicConvToAsc(data.c_str(), nullptr, 0), FQV_CONV_ERR_FILE);
    EXPECT_EQ(FQVBasicConvToText(nullptr, out, 0), FQV_CONV_ERR_FILE);
    EXPECT_EQ(FQVBasicConvToText(data.c_str(), nullptr, 0), FQV_CONV_ERR_FILE);
    EXPECT_EQ(FQVBasicConvToDBF(nullptr, out, nullptr), FQV_CONV_ERR_FILE);
    EXPECT_EQ(FQVBasicConvToDBF(data.c_str(), nullptr, nullptr), FQV_CONV_ERR_FILE);
    EXPECT_EQ(FQVBasicConvFromAsc(nullptr, out, &layout), FQV_CONV_ERR_FILE);
    EXPECT_EQ(FQVBasicConvFromAsc(data.c_str(), nullptr, &layout), FQV_CONV_ERR_FILE);
    EXPECT_EQ(FQVBasicConvFromText(nullptr, out, &layout), FQV_CONV_ERR_FILE);
    EXPECT_EQ(FQVBasicConvFromText(data.c_str(), nullptr, &layout), FQV_CONV_ERR_FILE);
    EXPECT_EQ(FQVBasicConvFromDBF(nullptr, out, nullptr), FQV_CONV_ERR_FILE);
    EXPECT_EQ(FQVBasicConvFromDBF(data.c_str(), nullptr, nullptr), FQV_CONV_ERR_FILE);
    EXPECT_FALSE(Exists(out));
}

// A field type the format does not define takes its descriptor's size, so
// the fields after it stay in step; the DBF writer has no column for it.
TEST_F(DataFileTest, UnknownFieldTypeIsSkippedInStep) {
    // The middle field has type 3 and size 4, so a record is 2 + 4 + 2 = 8 bytes. If its four
    // bytes were not stepped over, "AB" would be read from the wrong place.
    const std::string data =
        Put("odd.dat", DataFile({{kInt, 2}, {3, 4}, {kText, 2}}, 2,
                                Int(1) + "????" + "AB" + Int(2) + "!!!!" + "CD"));
    ASSERT_EQ(FQVBasicConvToAsc(data.c_str(), Path("a").c_str(), 2), 0);
    // The field keeps its place between two commas but has no value.
    EXPECT_EQ(ReadFile(Path("a")), "1,,\"AB\"\n2,,\"CD\"\n\x1A");
    ASSERT_EQ(FQVBasicConvToText(data.c_str(), Path("t").c_str(), 2), 0);
    // The fixed-width form has no separators, so here the field leaves no trace: six digits for
    // the integer, then the text.
    EXPECT_EQ(ReadFile(Path("t")), "000001AB\n000002CD\n\x1A");
    EXPECT_EQ(FQVBasicConvToDBF(data.c_str(), Path("d").c_str(), nullptr), FQV_CONV_ERR_LAYOUT);
    EXPECT_FALSE(Exists(Path("d")));
}

}  // namespace
}  // namespace dirir::test
