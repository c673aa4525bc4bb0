// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "convert/windows_1252.h"

#include <cstdint>

namespace dirir {
namespace {

// 0x80..0x9F; the rest of the set is Latin-1, the code point of its own value.
constexpr uint16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

// Turns each byte into a code point by itself, then writes that as one to three UTF-8 bytes. The
// caller provides the room, as out is not checked; n of 0 returns 0.
std::size_t Utf8From1252(const unsigned char* in, std::size_t n, char* out) {
    std::size_t length = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned byte = in[i];
        // The range test keeps the table index within 0 to 31.
        const unsigned code = byte >= 0x80 && byte < 0xA0 ? kHighControls[byte - 0x80] : byte;
        if (code < 0x80) {
            out[length++] = static_cast<char>(code);
        } else if (code < 0x800) {
            // 0xE9 becomes C3 A9: the top bits 3, then the low six bits 0x29.
            out[length++] = static_cast<char>(0xC0 | (code >> 6));
            out[length++] = static_cast<char>(0x80 | (code & 0x3F));
        } else {
            // Only table entries get here, all below 0x10000, so three bytes suffice: 0x80 maps to
            // 0x20AC and becomes E2 82 AC.
            out[length++] = static_cast<char>(0xE0 | (code >> 12));
            out[length++] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out[length++] = static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return length;
}

}  // namespace dirir
