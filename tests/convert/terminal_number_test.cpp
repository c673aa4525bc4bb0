// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "convert/terminal_number.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "DIRir32.h"

namespace dirir {
namespace {

using Bytes = std::array<unsigned char, 8>;

Bytes Encode(double value) {
    Bytes bytes;
    // A byte that the encoder failed to write would keep 0xEE and break the comparison, so the
    // trailing zeros of a short number are checked too.
    bytes.fill(0xEE);
    EXPECT_EQ(FQVBasicConvFromDouble(value, bytes.data()), 0);
    return bytes;
}

double Decode(Bytes bytes) {
    // The preset value shows up if the decoder reports success without storing a result.
    double value = 12345.0;
    EXPECT_EQ(FQVBasicConvToDouble(bytes.data(), &value), 0);
    return value;
}

struct NumberCase {
    double value;
    Bytes bytes;
};

// The first byte holds the sign in its top bit and below it a power of 256 with 0x40 added. Seven
// base-256 digits follow, with the point before the first. 0xC1 02 80 is therefore -(256 * (2/256
// + 128/65536)) = -2.5. The smallest entry, 00 01, is 256^-64 / 256 = 2^-520, and 7F 80 is 256^63
// / 2 = 2^503.
const NumberCase kExact[] = {
    {0.0, {0x00, 0, 0, 0, 0, 0, 0, 0}},
    {1.0, {0x41, 0x01, 0, 0, 0, 0, 0, 0}},
    {0.5, {0x40, 0x80, 0, 0, 0, 0, 0, 0}},
    {-2.5, {0xC1, 0x02, 0x80, 0, 0, 0, 0, 0}},
    {256.0, {0x42, 0x01, 0, 0, 0, 0, 0, 0}},
    {100.0, {0x41, 0x64, 0, 0, 0, 0, 0, 0}},
    {1.0 / 3.0, {0x40, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x54}},
    {0.1, {0x40, 0x19, 0x99, 0x99, 0x99, 0x99, 0x99, 0x9A}},
    {255.0, {0x41, 0xFF, 0, 0, 0, 0, 0, 0}},
    {1.0 / 256.0, {0x40, 0x01, 0, 0, 0, 0, 0, 0}},
    {1.0 / 512.0, {0x3F, 0x80, 0, 0, 0, 0, 0, 0}},
    {65535.0, {0x42, 0xFF, 0xFF, 0, 0, 0, 0, 0}},
    // the edges of the exponent byte
    {0x1p-520, {0x00, 0x01, 0, 0, 0, 0, 0, 0}},
    {0x1p503, {0x7F, 0x80, 0, 0, 0, 0, 0, 0}},
    {-0x1p503, {0xFF, 0x80, 0, 0, 0, 0, 0, 0}},
};

TEST(TerminalNumber, EncodesTheTable) {
    for (const NumberCase& c : kExact) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(Encode(c.value), c.bytes);
        EXPECT_EQ(Decode(c.bytes), c.value);
    }
}

// No representation, no result code: the choices are zero below the range
// and the largest magnitude above it, never a wrapped exponent or a hang.
TEST(TerminalNumber, OutOfRangeSaturatesOrFlushes) {
    const Bytes zero{};
    // All seven digits are 0xFF under the highest exponent, just below 256^63 = 2^504. That is why
    // 2^504 is the first power of two to saturate.
    const Bytes largest{0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const Bytes mostNegative{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const double inf = std::numeric_limits<double>::infinity();
    struct {
        double value;
        Bytes bytes;
    } cases[] = {
        {-0.0, zero},
        {std::numeric_limits<double>::quiet_NaN(), zero},
        {-std::numeric_limits<double>::quiet_NaN(), zero},
        {std::nextafter(0x1p-520, 0.0), zero},
        {-std::nextafter(0x1p-520, 0.0), zero},
        {std::numeric_limits<double>::denorm_min(), zero},
        {0x1p504, largest},
        {std::numeric_limits<double>::max(), largest},
        {inf, largest},
        {-inf, mostNegative},
        {-0x1p504, mostNegative},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(Encode(c.value), c.bytes);
    }
    // The exact value is 2^504 - 2^448, whose 56 one bits do not fit in a double. The next double
    // below 2^504 is 2^451 away, so this tolerance accepts only 2^504 itself.
    EXPECT_NEAR(Decode(largest), 0x1p504, 0x1p450);
}

TEST(TerminalNumber, ZeroDigitsReadAsZeroForAnyExponent) {
    for (int b0 = 0; b0 < 256; ++b0) {
        Bytes bytes{static_cast<unsigned char>(b0), 0, 0, 0, 0, 0, 0, 0};
        const double value = Decode(bytes);
        EXPECT_EQ(value, 0.0) << b0;
        // -0.0 compares equal to 0.0, so the sign needs a check of its own. Decoding keeps it from
        // the top bit, while encoding -0.0 gives eight zero bytes.
        EXPECT_EQ(std::signbit(value), b0 >= 0x80) << b0;
    }
}

// The buffer is input only: decoding twice gives the same value.
TEST(TerminalNumber, DecodeLeavesTheBufferAlone) {
    Bytes bytes{0xC1, 0x02, 0x80, 0, 0, 0, 0, 0};
    const Bytes before = bytes;
    double value = 0;
    ASSERT_EQ(FQVBasicConvToDouble(bytes.data(), &value), 0);
    EXPECT_EQ(value, -2.5);
    // Clearing the sign bit in place while decoding, for one, would be caught here and would turn
    // the second result into +2.5.
    EXPECT_EQ(bytes, before);
    ASSERT_EQ(FQVBasicConvToDouble(bytes.data(), &value), 0);
    EXPECT_EQ(value, -2.5);
}

// Either pointer being null gives the layout code, and the encoder treats its output buffer the
// same way.
TEST(TerminalNumber, NullPointersAreRefused) {
    Bytes bytes{};
    double value = 0;
    EXPECT_EQ(FQVBasicConvToDouble(nullptr, &value), FQV_CONV_ERR_LAYOUT);
    EXPECT_EQ(FQVBasicConvToDouble(bytes.data(), nullptr), FQV_CONV_ERR_LAYOUT);
    EXPECT_EQ(FQVBasicConvFromDouble(1.0, nullptr), FQV_CONV_ERR_LAYOUT);
}

// The leading base-256 digit d1 holds 1..8 significant bits, so the seven
// digits keep 48 + bits(d1) of them: 53 or more only when d1 >= 16.
int KeptBits(const Bytes& bytes) {
    int bits = 0;
    // Counts the bits up to the highest one set: d1 = 1 gives 49 in all, and d1 = 0x10 has five
    // bits and gives 53.
    for (unsigned d1 = bytes[1]; d1 != 0; d1 >>= 1) ++bits;
    return 48 + bits;
}

double TruncateToBits(double x, int bits) {
    int exponent = 0;
    const double mantissa = std::frexp(x, &exponent);
    // frexp leaves a mantissa from 0.5 up to 1, so scaling by 2^bits moves exactly the kept bits
    // in front of the point. trunc then drops the rest toward zero for both signs, as the encoder
    // does.
    return std::ldexp(std::trunc(std::ldexp(mantissa, bits)), exponent - bits);
}

TEST(TerminalNumber, KnownTruncations) {
    const Bytes expected{0x41, 0x01, 0x19, 0x99, 0x99, 0x99, 0x99, 0x99};
    EXPECT_EQ(Encode(1.1), expected);
    // 1.1 less the four dropped bits 0xA * 2^-52
    EXPECT_EQ(Decode(expected), 0x1.199999999999p0);
    EXPECT_EQ(Decode(expected), 1.0999999999999979);
    // Once truncated, a value goes through the format unchanged, so repeated conversions do not
    // drift.
    EXPECT_EQ(Decode(Encode(1.0999999999999979)), 1.0999999999999979);
    // 4097 = 0x1001: d1 = 0x10, all 53 bits fit
    EXPECT_EQ(Decode(Encode(4097.123456789)), 4097.123456789);
}

TEST(TerminalNumber, IntegersUpTo2To53RoundTrip) {
    std::mt19937_64 random(53);
    for (int i = 0; i < 100000; ++i) {
        // The shift runs from 11 to 63 and leaves 1 to 53 bits, so short and long integers both
        // occur. All of them fit, because seven base-256 digits hold any integer below 2^56.
        const double n = static_cast<double>(random() >> (11 + random() % 53));
        ASSERT_EQ(Decode(Encode(n)), n) << n;
        ASSERT_EQ(Decode(Encode(-n)), -n) << n;
    }
    EXPECT_EQ(Decode(Encode(0x1p53)), 0x1p53);
    EXPECT_EQ(Decode(Encode(0x1p53 - 1)), 0x1p53 - 1);
}

TEST(TerminalNumber, RandomDoublesRoundTripOrTruncate) {
    std::mt19937_64 random(20240501);
    // The magnitudes stay between 2^-516 and 2^500, inside the format's range, so neither
    // saturation nor flushing to zero can disturb the comparison.
    std::uniform_int_distribution<int> exponents(-515, 500);
    std::uniform_real_distribution<double> mantissas(0.5, 1.0);
    int exact = 0, truncated = 0;
    for (int i = 0; i < 200000; ++i) {
        double x = std::ldexp(mantissas(random), exponents(random));
        if (random() & 1) x = -x;
        const Bytes bytes = Encode(x);
        const double back = Decode(bytes);
        // The leading digit just written decides which outcome is right: the value itself from 53
        // kept bits on, otherwise the value cut to that many bits.
        const int bits = KeptBits(bytes);
        if (bits >= 53) {
            ASSERT_EQ(back, x) << std::hexfloat << x;
            ++exact;
        } else {
            ASSERT_EQ(back, TruncateToBits(x, bits)) << std::hexfloat << x;
            ASSERT_LE(std::fabs(back), std::fabs(x));
            ++truncated;
        }
    }
    // Both branches must have run, or the loop would have proved only half of the rule.
    EXPECT_GT(exact, 0);
    EXPECT_GT(truncated, 0);
}

}  // namespace
}  // namespace dirir
