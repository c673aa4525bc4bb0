// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Our DBF tables read by GDAL and python3-dbf, and tables they write read by
// FQVBasicConvFromDBF. The tools are part of ./dev's package list; a missing
// one fails the test rather than skipping it.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "convert/convert_fixture.h"
#include "interop/interop_tools.h"

namespace dirir::test {
namespace {

// Exchanges DBF tables with other programs in both directions. For reading, OurTable converts a
// fixed data file of five records, and a tool lists the table as text to compare. For writing, a
// tool builds a table, which is converted and compared with the expected data file byte for byte.
// A tool's exit status is asserted before its result is used, so a failed run stops the test and
// shows the tool's own message.
class DbfInterop : public ConvertTest {
  protected:
    std::string WritePython(const std::string& script) const { return Put("script.py", script); }

    // The rows probe the column limits: -99999999.99 fills N(12,2) exactly, while 1e9 would need
    // 13 characters there and 15 in N(14,4), so it fits neither. The x's fill all 20 bytes of the
    // text field.
    std::string OurTable(const FieldLayout* columns) {
        const std::string data = Put(
            "ours.dat", DataFile({{kInt, 2}, {kNum, 8}, {kText, 20}}, 5,
                                 Int(0) + Num(0) + "zero" + std::string(16, ' ') +  //
                                     Int(7) + Num(1234.5) + "hello, world" + std::string(8, ' ') +
                                     Int(65535) + Num(-99999999.99) + std::string(20, 'x') +  //
                                     Int(42) + Num(1e9) + "too wide" + std::string(12, ' ') +
                                     Int(1) + Num(-0.125) + "last" + std::string(16, ' ')));
        const std::string dbf = Path("ours.dbf");
        // EXPECT, because ASSERT returns without a value and does not compile in a function that
        // returns one. The path comes back even after a failure.
        EXPECT_EQ(FQVBasicConvToDBF(data.c_str(), dbf.c_str(), columns), 0);
        return dbf;
    }
};

TEST_F(DbfInterop, GdalReadsOurDefaultColumns) {
    REQUIRE_TOOL("ogrinfo");
    const std::string dbf = OurTable(nullptr);
    const Output summary = RunTool("ogrinfo -so -al " + Quote(dbf));
    ASSERT_EQ(summary.status, 0) << summary.text;
    EXPECT_NE(summary.text.find("Feature Count: 5"), std::string::npos) << summary.text;
    EXPECT_NE(summary.text.find("CAMPO1: Integer (5.0)"), std::string::npos) << summary.text;
    EXPECT_NE(summary.text.find("CAMPO2: Real (12.2)"), std::string::npos) << summary.text;
    EXPECT_NE(summary.text.find("CAMPO3: String (20.0)"), std::string::npos) << summary.text;

    const Output all = RunTool("ogrinfo -al -q " + Quote(dbf));
    ASSERT_EQ(all.status, 0) << all.text;
    // 1e9 reads as null because it did not fit its column, and -0.125 keeps two decimals as -0.12.
    const std::vector<std::vector<std::string>> expected = {
        {"CAMPO1 (Integer) = 0", "CAMPO2 (Real) = 0.00", "CAMPO3 (String) = zero"},
        {"CAMPO1 (Integer) = 7", "CAMPO2 (Real) = 1234.50", "CAMPO3 (String) = hello, world"},
        {"CAMPO1 (Integer) = 65535", "CAMPO2 (Real) = -99999999.99",
         "CAMPO3 (String) = " + std::string(20, 'x')},
        {"CAMPO1 (Integer) = 42", "CAMPO2 (Real) = (null)", "CAMPO3 (String) = too wide"},
        {"CAMPO1 (Integer) = 1", "CAMPO2 (Real) = -0.12", "CAMPO3 (String) = last"},
    };
    EXPECT_EQ(OgrFeatures(all.text), expected) << all.text;
}

TEST_F(DbfInterop, GdalReadsOurLayoutColumns) {
    REQUIRE_TOOL("ogr2ogr");
    // Four decimals keep -0.125 whole, and the 5-character NAME cuts longer texts.
    const FieldLayout columns =
        Layout({{'N', 6, 0, "ID"}, {'N', 14, 4, "PRICE"}, {'C', 5, 0, "NAME"}});
    const std::string dbf = OurTable(&columns);
    // through ogr2ogr to CSV, as another program would take it
    const Output csv = RunTool("ogr2ogr -f CSV /vsistdout/ " + Quote(dbf));
    ASSERT_EQ(csv.status, 0) << csv.text;
    std::string text = csv.text;
    // Quotes are removed so that it does not matter which values the CSV writer quotes. No value
    // needs them: the one comma goes when "hello, world" is cut to 5 characters.
    std::erase(text, '"');
    EXPECT_EQ(text,
              "ID,PRICE,NAME\n"
              "0,0.0000,zero\n"
              "7,1234.5000,hello\n"
              "65535,-99999999.9900,xxxxx\n"
              "42,,too w\n"  // beyond 999999999.9999: asterisks, read as null
              "1,-0.1250,last\n");
}

TEST_F(DbfInterop, PythonDbfReadsOurTable) {
    REQUIRE_TOOL("python3-dbf");
    const std::string dbf = OurTable(nullptr);
    // Text is stripped on the right because DBF pads it with blanks to the column width.
    const std::string script = WritePython(
        "import sys, dbf\n"
        "t = dbf.Table(sys.argv[1])\n"
        "t.open()\n"
        "print(t.structure())\n"
        "print(len(t))\n"
        "for r in t:\n"
        "    print(dbf.is_deleted(r), [v.rstrip() if isinstance(v, str) else v for v in r])\n"
        "t.close()\n");
    const Output out = RunTool(std::string(kPython) + " " + Quote(script) + " " + Quote(dbf));
    ASSERT_EQ(out.status, 0) << out.text;
    EXPECT_EQ(out.text,
              "['campo1 N(5,0)', 'campo2 N(12,2)', 'campo3 C(20)']\n"
              "5\n"
              "False [0, 0.0, 'zero']\n"
              "False [7, 1234.5, 'hello, world']\n"
              "False [65535, -99999999.99, 'xxxxxxxxxxxxxxxxxxxx']\n"
              "False [42, None, 'too wide']\n"
              "False [1, -0.12, 'last']\n");
}

// The second of three rows is marked deleted, so two records are expected. Without a layout the
// fields follow the columns: C(6) becomes 6 bytes of text, N(4,0) a 2-byte integer, N(8,2) an
// 8-byte number, the date 8 digits and the logical one character.
TEST_F(DbfInterop, TableWrittenByPythonDbfConverts) {
    REQUIRE_TOOL("python3-dbf");
    const std::string dbf = Path("py.dbf");
    const std::string script = WritePython(
        "import sys, datetime, dbf\n"
        "t = dbf.Table(sys.argv[1], 'NAME C(6); QTY N(4,0); PRICE N(8,2); DAY D; OK L',"
        " dbf_type='db3')\n"
        "t.open(dbf.READ_WRITE)\n"
        "t.append(('apple', 12, 1.5, datetime.date(2024, 5, 17), True))\n"
        "t.append(('pear', 7, -2.25, datetime.date(1999, 12, 31), False))\n"
        "t.append(('plum', 3, -99.99, datetime.date(2000, 2, 29), False))\n"
        "dbf.delete(t[1])\n"
        "t.close()\n");
    const Output out = RunTool(std::string(kPython) + " " + Quote(script) + " " + Quote(dbf));
    ASSERT_EQ(out.status, 0) << out.text;
    const std::string data = Path("py.dat");
    ASSERT_EQ(FQVBasicConvFromDBF(dbf.c_str(), data.c_str(), nullptr), 0);
    EXPECT_EQ(ReadFile(data),
              DataFile({{kText, 6}, {kInt, 2}, {kNum, 8}, {kText, 8}, {kText, 1}}, 2,
                       "apple " + Int(12) + Num(1.5) + "20240517" + "T" +  //
                           "plum  " + Int(3) + Num(-99.99) + "20000229" + "F"));
    // and with a layout of our own
    const FieldLayout layout = Layout({{kText, 3}, {kNum}, {kInt}, {kText, 10}, {kText, 1}});
    // Here columns go into fields of other types and sizes. A number put into an integer field
    // loses its decimals and wraps to 16 bits: 1.5 gives 1, and -99.99 gives -99, stored as 65536
    // - 99 = 65437. Dates are filled up to 10 bytes with zero bytes, so the expected strings need
    // an explicit length.
    ASSERT_EQ(FQVBasicConvFromDBF(dbf.c_str(), data.c_str(), &layout), 0);
    EXPECT_EQ(ReadFile(data),
              DataFile({{kText, 3}, {kNum, 8}, {kInt, 2}, {kText, 10}, {kText, 1}}, 2,
                       "app" + Num(12) + Int(1) + std::string("20240517\0\0", 10) + "T" +  //
                           "plu" + Num(3) + Int(65437) + std::string("20000229\0\0", 10) + "F"));
}

TEST_F(DbfInterop, TableWrittenByGdalConverts) {
    REQUIRE_TOOL("ogr2ogr");
    Put("g.csv",
        "ID,AMOUNT,NAME,DAY\n"
        "12,3.5,ab,2024/05/17\n"
        "9999,-1000,abcd,1999/12/31\n");
    // This companion of g.csv, found by its base name, tells GDAL the column types; without it the
    // columns would be read as text, and the table would get no numeric or date columns.
    Put("g.csvt", "\"Integer(4)\",\"Real(10.2)\",\"String(8)\",\"Date\"\n");
    const std::string dbf = Path("g.dbf");
    const Output out =
        RunTool("ogr2ogr -f 'ESRI Shapefile' " + Quote(dbf) + " " + Quote(Path("g.csv")));
    ASSERT_EQ(out.status, 0) << out.text;
    const std::string data = Path("g.dat");
    ASSERT_EQ(FQVBasicConvFromDBF(dbf.c_str(), data.c_str(), nullptr), 0);
    EXPECT_EQ(ReadFile(data), DataFile({{kInt, 2}, {kNum, 8}, {kText, 8}, {kText, 8}}, 2,
                                       Int(12) + Num(3.5) + "ab      " + "20240517" +  //
                                           Int(9999) + Num(-1000) + "abcd    " + "19991231"));
}

}  // namespace
}  // namespace dirir::test
