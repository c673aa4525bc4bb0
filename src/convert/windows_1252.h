// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Windows-1252, the terminals' and the DBF files' character set, as UTF-8.
#pragma once

#include <cstddef>

namespace dirir {

// Room Utf8From1252 needs for n bytes: each becomes at most 3.
constexpr std::size_t Utf8Room(std::size_t n) {
    return 3 * n;
}

// Writes the UTF-8 form of the n bytes to out (Utf8Room(n) bytes, no NUL)
// and returns its length. The five bytes Windows-1252 leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the C1 controls of the same value,
// as the WHATWG encoding standard reads them, so no byte is lost.
std::size_t Utf8From1252(const unsigned char* in, std::size_t n, char* out);

}  // namespace dirir
