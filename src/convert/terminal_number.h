// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The terminals' 8-byte number, most significant byte first:
//
//   byte 0     bit 7 sign, bits 0-6 exponent E biased by 64
//   bytes 1-7  base-256 fraction digits d1..d7
//
//   value = (-1)^sign * 256^(E-64) * (d1/256 + d2/256^2 + ... + d7/256^7)
#pragma once

namespace dirir {

constexpr int kTerminalNumberSize = 8;

// Reads the 8 bytes; does not touch them.
double DecodeTerminalNumber(const unsigned char* number);

// Writes the 8 bytes. Digits are truncated, never rounded: a double whose
// leading base-256 digit is below 16 keeps fewer than its 53 bits.
void EncodeTerminalNumber(double value, unsigned char* number);

}  // namespace dirir
