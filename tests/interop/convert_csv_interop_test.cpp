// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Our CSV read by Python's csv module and by GDAL's CSV driver: exactly the
// data file's records (a field with commas, quotes or line ends stays one
// field of one record), text as UTF-8, the header row as the field names.
// The tools are part of ./dev's package list; a missing one fails the test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/convert_fixture.h"
#include "interop/interop_tools.h"

namespace dirir::test {
namespace {

class CsvInterop : public ConvertTest {
  protected:
    // Five records, the awkward texts among them.
    std::string OurCsv(const FieldLayout* names) {
        const std::string data = Put(
            "ours.dat", DataFile({{kInt, 2}, {kNum, 8}, {kText, 16}}, 5,
                                 Int(1) + Num(0) + "plain" + std::string(11, ' ') +          //
                                     Int(2) + Num(1234.5) + "a, b" + std::string(12, ' ') +  //
                                     Int(3) + Num(-0.125) + "say \"hi\"" + std::string(8, '\0') +
                                     Int(4) + Num(1e20) + "one\r\ntwo" + std::string(8, ' ') +
                                     Int(65535) + Num(2) + "caf\xE9 \x80" + std::string(10, ' ')));
        const std::string csv = Path("ours.csv");
        EXPECT_EQ(FQVBasicConvToCsv(data.c_str(), csv.c_str(), names), 0);
        return csv;
    }
};

TEST_F(CsvInterop, PythonReadsExactlyTheRecords) {
    const std::string csv = OurCsv(nullptr);
    const std::string script =
        Put("read.py",
            "import csv, sys\n"
            "with open(sys.argv[1], newline='', encoding='utf-8', errors='strict') as f:\n"
            "    for row in csv.reader(f, strict=True):\n"
            "        print(ascii(row))\n");
    const Output out = RunTool(std::string(kPython) + " " + Quote(script) + " " + Quote(csv));
    ASSERT_EQ(out.status, 0) << out.text;
    EXPECT_EQ(out.text,
              "['field_1', 'field_2', 'field_3']\n"
              "['1', '0', 'plain']\n"
              "['2', '1234.5', 'a, b']\n"
              "['3', '-0.125', 'say \"hi\"']\n"
              "['4', '1e+20', 'one\\r\\ntwo']\n"
              "['65535', '2', 'caf\\xe9 \\u20ac']\n");
}

TEST_F(CsvInterop, GdalReadsExactlyTheRecords) {
    REQUIRE_TOOL("ogrinfo");
    const FieldLayout names = Layout({{0, 0, 0, "ID"}, {0, 0, 0, "PRICE"}, {0, 0, 0, "NAME"}});
    const std::string csv = OurCsv(&names);
    const Output summary = RunTool("ogrinfo -so -al " + Quote(csv));
    ASSERT_EQ(summary.status, 0) << summary.text;
    EXPECT_NE(summary.text.find("Feature Count: 5"), std::string::npos) << summary.text;
    const Output all =
        RunTool("ogrinfo -al -q -oo AUTODETECT_TYPE=YES -oo KEEP_SOURCE_COLUMNS=NO " + Quote(csv));
    ASSERT_EQ(all.status, 0) << all.text;
    const std::vector<std::vector<std::string>> features = OgrFeatures(all.text);
    ASSERT_EQ(features.size(), 5u) << all.text;
    EXPECT_EQ(features[0], (std::vector<std::string>{"ID (Integer) = 1", "PRICE (Real) = 0",
                                                     "NAME (String) = plain"}));
    EXPECT_EQ(features[1][2], "NAME (String) = a, b");
    EXPECT_EQ(features[2][2], "NAME (String) = say \"hi\"");
    EXPECT_EQ(features[4], (std::vector<std::string>{"ID (Integer) = 65535", "PRICE (Real) = 2",
                                                     "NAME (String) = caf\xC3\xA9 \xE2\x82\xAC"}));
}

}  // namespace
}  // namespace dirir::test
