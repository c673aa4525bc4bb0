// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "convert/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace dirir {
namespace {

std::string Text(double value) {
    char text[kNumberTextSize + 8];
    // Without a closing NUL the string would run on into the X bytes and fail the comparison. The
    // eight spare bytes leave room for a small overrun.
    std::memset(text, 'X', sizeof text);
    NumberToText(value, text);
    // The longest fixed form has a sign, eight digits, a point and eight decimals, 18 characters
    // in all, which is within this limit.
    EXPECT_LE(std::strlen(text), 19u);
    return text;
}

// Magnitudes from 1e-8 to 1e8, both included, are written with up to eight decimals and no
// trailing zeros. Outside that range the form has eight decimals and an exponent of three digits.
// Zero loses its sign. The literal 99999999.999999999 is already 1e8 as a double, because doubles
// there lie about 1.5e-8 apart.
TEST(NumberToText, Table) {
    struct {
        double value;
        const char* text;
    } cases[] = {
        {100000000, "100000000"},
        {100000001, "1.00000001E+008"},
        {-0.5, "-0.5"},
        {0.00000001, "0.00000001"},
        {0.000000009, "9.00000000E-009"},
        {12.5, "12.5"},
        {3, "3"},
        {0, "0"},
        {-0.0, "0"},
        {1e9, "1.00000000E+009"},
        {123456789, "1.23456789E+008"},
        {-123456789, "-1.23456789E+008"},
        {1.5, "1.5"},
        {-100000000, "-100000000"},
        {99999999.999999999, "100000000"},
        {1e100, "1.00000000E+100"},
        {1e-100, "1.00000000E-100"},
        {1.7976931348623157e308, "1.79769313E+308"},
        {-4.9406564584124654e-324, "-4.94065646E-324"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.33333333"},
        {0.000000015, "0.00000001"},  // the double lies just below 1.5e-8
        {std::numeric_limits<double>::infinity(), "INF"},
    };
    for (const auto& c : cases) EXPECT_EQ(Text(c.value), c.text) << c.value;
}

// printf (in the C locale) as the second opinion, exponent widened.
std::string Reference(double value) {
    // Zero has to go first, since it is below 1e-8 and would otherwise take the exponent form. The
    // test also catches -0.0.
    if (value == 0) return "0";
    char text[128];
    const double a = std::fabs(value);
    if (a > 1e8 || a < 1e-8) {
        std::snprintf(text, sizeof text, "%1.8E", value);
        const char* e = std::strchr(text, 'E');
        char widened[128];
        // Copies the mantissa up to the E, then the sign, then the exponent with at least three
        // digits: E+09 becomes E+009.
        std::snprintf(widened, sizeof widened, "%.*sE%c%03d", static_cast<int>(e - text), text,
                      e[1], std::atoi(e + 2));
        return widened;
    }
    std::snprintf(text, sizeof text, "%1.8f", value);
    // The text has eight decimals here, so stripping zeros stops at the point at the latest and
    // never eats into the whole part: 100.00000000 becomes "100." and then "100".
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

TEST(NumberToText, AgreesWithPrintf) {
    // The fixed seed gives the same values on every run, so a failure can be repeated.
    std::mt19937_64 random(7);
    // The lowest exponents lie below the smallest double, so the values include denormals and
    // zeros as well as ordinary numbers.
    std::uniform_real_distribution<double> logs(-330, 308);
    for (int i = 0; i < 20000; ++i) {
        double v = std::pow(10.0, logs(random));
        if (random() & 1) v = -v;
        // Every third value is cut to three decimals, to get short texts with zeros to strip.
        // Below 1e12 the product stays under 1e15, where a double still holds whole numbers
        // exactly.
        if (i % 3 == 0 && std::fabs(v) < 1e12) v = std::round(v * 1000) / 1000;
        ASSERT_EQ(Text(v), Reference(v)) << std::hexfloat << v;
    }
}

// Ties go to the even digit: 0.125 gives 0.12, 0.375 gives 0.38 and 9999.5 gives 10000. A negative
// value that rounds to zero keeps its minus sign.
TEST(FormatFixed, PrintfStyle) {
    char out[kFixedTextSize];
    struct {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {1234.5, 2, "1234.50"},
        {-1234.5, 2, "-1234.50"},
        {0.125, 2, "0.12"},
        {0.375, 2, "0.38"},
        {-0.001, 2, "-0.00"},
        {9999.5, 0, "10000"},
        {1e12, 2, "1000000000000.00"},
    };
    for (const auto& c : cases) {
        const std::size_t n = FormatFixed(c.value, c.decimals, out);
        // The returned length decides how much is compared, so the test does not depend on a
        // closing NUL.
        EXPECT_EQ(std::string(out, n), c.text);
    }
    // the widest text: the largest double with 255 decimals
    const std::size_t n = FormatFixed(-std::numeric_limits<double>::max(), 255, out);
    // Sign, 309 digits, point and 255 decimals make 566 characters, and kFixedTextSize has to
    // cover them.
    EXPECT_EQ(n, 1 + 309 + 1 + 255u);
}

// Both parsers skip leading white space, take the longest prefix that makes a number and give 0
// when there is none. Too large an integer stops at the int64_t limit, while a double becomes
// infinite. They differ on "1e999" and "0x10": the integer parser stops at the letter and gives 1
// and 0.
TEST(Parse, LikeTheStandardParsers) {
    struct {
        const char* text;
        int64_t integer;
        double number;
    } cases[] = {
        {"", 0, 0},
        {"   42", 42, 42},
        {"\t\r\n\v\f7", 7, 7},
        {"+5", 5, 5},
        {"-1", -1, -1},
        {"12abc", 12, 12},
        {"1.5e3", 1, 1500},
        {"  -0.25 ", 0, -0.25},
        {".5", 0, 0.5},
        {"5.", 5, 5},
        {"1e", 1, 1},
        {"1e+", 1, 1},
        {"+-3", 0, 0},
        {"- 3", 0, 0},
        {"abc", 0, 0},
        {"0x10", 0, 16},
        {"0x", 0, 0},
        {"0x-5", 0, 0},
        {"-0x-5", 0, 0},
        {"0x+5", 0, 0},
        {"0xinf", 0, 0},
        {"0x.8", 0, 0.5},
        {"99999999999999999999999", INT64_MAX, 1e23},
        {"-99999999999999999999999", INT64_MIN, -1e23},
        {"1e999", 1, std::numeric_limits<double>::infinity()},
        {"-1e999", -1, -std::numeric_limits<double>::infinity()},
        {"1e-999", 1, 0},
        {"0.0000e999", 0, 0},
        {"*****", 0, 0},
        {"inf", 0, std::numeric_limits<double>::infinity()},
    };
    for (const auto& c : cases) {
        const char* end = c.text + std::strlen(c.text);
        EXPECT_EQ(ParseInteger(c.text, end), c.integer) << c.text;
        EXPECT_EQ(ParseDouble(c.text, end), c.number) << c.text;
    }
    // the end bound is respected: no NUL needed
    const char digits[] = {'1', '2', '3', '4'};
    EXPECT_EQ(ParseInteger(digits, digits + 2), 12);
    EXPECT_EQ(ParseDouble(digits, digits + 3), 123);
    // NaN is not equal to itself, so it cannot be a row of the table.
    EXPECT_TRUE(std::isnan(ParseDouble("nan", "nan" + 3)));
}

}  // namespace
}  // namespace dirir
