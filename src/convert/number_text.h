// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Numbers to and from text for the converters. Everything here uses the
// C conventions whatever locale the host has set: a point as the decimal
// separator, no digit grouping.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dirir {

// Room NumberToText needs: at most 19 characters and the NUL.
constexpr std::size_t kNumberTextSize = 20;

// The ASCII converter's number text: "0" for zero; "%1.8E" with at least
// three exponent digits when |value| > 1e8 or < 1e-8; else "%1.8f" without
// trailing zeros (and without a trailing point).
void NumberToText(double value, char* text);

// Room FormatFixed needs for any double with up to 255 decimals.
constexpr std::size_t kFixedTextSize = 600;

// value in fixed point with `decimals` decimals, as "%.*f" writes it; returns
// the length (no NUL written). out must hold kFixedTextSize bytes.
std::size_t FormatFixed(double value, int decimals, char* out);

// The standard parsers' reading of [begin, end): leading white space
// skipped, an optional sign, then as many characters as fit; 0 when nothing
// fits. Integers saturate at the 64-bit limits.
int64_t ParseInteger(const char* begin, const char* end);
double ParseDouble(const char* begin, const char* end);

}  // namespace dirir
