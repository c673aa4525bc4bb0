// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Hex fields of the radio frames: upper-case digits on the way out, either
// case accepted on the way in.
#pragma once

#include <cstdint>

namespace dirir {

inline uint8_t* PutHex8(uint8_t* out, uint8_t value) {
    static const char kDigits[] = "0123456789ABCDEF";
    out[0] = static_cast<uint8_t>(kDigits[value >> 4]);
    out[1] = static_cast<uint8_t>(kDigits[value & 0x0F]);
    return out + 2;
}

inline uint8_t* PutHex16(uint8_t* out, uint16_t value) {
    out = PutHex8(out, static_cast<uint8_t>(value >> 8));
    return PutHex8(out, static_cast<uint8_t>(value & 0xFF));
}

// 0..15, or -1 for anything that is not a hex digit.
inline int HexDigitValue(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace dirir
