// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "convert/terminal_number.h"

#include <cmath>
#include <cstring>

#include "DIRir32.h"

namespace dirir {
namespace {

constexpr double kDigitDivisors[7] = {
    256.0,           65536.0,           16777216.0,          4294967296.0,
    1099511627776.0, 281474976710656.0, 72057594037927936.0,
};

// 256^63 and 256^-65: the first magnitude the 7-bit exponent cannot hold
// and the smallest it can.
constexpr double kTooLarge = 0x1p504;
constexpr double kSmallest = 0x1p-520;

}  // namespace

double DecodeTerminalNumber(const unsigned char* number) {
    const double sign = (number[0] & 0x80) ? -1.0 : 1.0;
    const int exponent = number[0] & 0x7F;
    // An exact power of two, as the power function gives it.
    const double scale = std::ldexp(1.0, 8 * (exponent - 64)) * sign;
    double sum = 0.0;
    for (int i = 0; i < 7; ++i) sum = sum + number[i + 1] / kDigitDivisors[i];
    return sum * scale;
}

void EncodeTerminalNumber(double value, unsigned char* number) {
    if (std::isnan(value) || value == 0.0) {
        std::memset(number, 0, kTerminalNumberSize);
        return;
    }
    unsigned char sign = 0;
    double x = value;
    if (x < 0) {
        sign = 0x80;
        x = -x;
    }
    if (x >= kTooLarge) {
        // No exponent left (infinities included): the largest magnitude.
        number[0] = static_cast<unsigned char>(0x7F | sign);
        std::memset(number + 1, 0xFF, 7);
        return;
    }
    if (x < kSmallest) {
        std::memset(number, 0, kTerminalNumberSize);
        return;
    }
    if (x >= 1.0) {
        int c = 1;
        x = x * (1.0 / 256.0);
        while (x >= 1.0) {
            x = x * (1.0 / 256.0);
            ++c;
        }
        number[0] = static_cast<unsigned char>((64 + c) | sign);
    } else {
        int c = 0;
        while (x * 256.0 < 1.0) {
            x = x * 256.0;
            ++c;
        }
        number[0] = static_cast<unsigned char>((64 - c) | sign);
    }
    // x is now in [1/256, 1); every step multiplies by a power of two.
    for (int i = 1; i <= 7; ++i) {
        x = x * 256.0;
        const int digit = static_cast<int>(x);
        number[i] = static_cast<unsigned char>(digit);
        x = x - digit;
    }
}

}  // namespace dirir

extern "C" DIRIR_FN(FQVBasicConvToDouble)(unsigned char* number, double* value) noexcept {
    if (number == nullptr || value == nullptr) return FQV_CONV_ERR_LAYOUT;
    *value = dirir::DecodeTerminalNumber(number);
    return FQV_CONV_OK;
}

extern "C" DIRIR_FN(FQVBasicConvFromDouble)(double value, unsigned char* number) noexcept {
    if (number == nullptr) return FQV_CONV_ERR_LAYOUT;
    dirir::EncodeTerminalNumber(value, number);
    return FQV_CONV_OK;
}
