// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "cp1252.h"

#include <cstdint>

namespace dirir::collect {

namespace {

// 0x80..0x9F; the rest of the bytes are their own code points (Latin-1).
constexpr char32_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Three bytes are enough, because the callers' values come from a single byte or from kHigh, whose
// largest entry is 0x2122. For example, 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// One code point from text at `at` (advanced); false when malformed.
bool NextCodePoint(const std::string& text, size_t& at, char32_t& c) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    // `at` must lie inside the text; the caller's loop condition sees to that.
    const uint8_t first = byte(at);
    int extra = 0;
    if (first < 0x80)
        c = first;
    else if ((first & 0xE0) == 0xC0)
        c = first & 0x1F, extra = 1;
    else if ((first & 0xF0) == 0xE0)
        c = first & 0x0F, extra = 2;
    else if ((first & 0xF8) == 0xF0)
        c = first & 0x07, extra = 3;
    else
        return false;
    // Refuses a sequence cut off by the end of the text before its continuation bytes are read.
    if (at + static_cast<size_t>(extra) >= text.size()) return false;
    for (int i = 1; i <= extra; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return false;
        c = (c << 6) | (byte(at + i) & 0x3F);
    }
    // Overlong forms and surrogates are not UTF-8.
    static constexpr char32_t kLeast[4] = {0, 0x80, 0x800, 0x10000};
    // C1 81 decodes to 0x41, below the 0x80 that a two-byte form must reach, so it is refused.
    if (c < kLeast[extra] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return false;
    // Moves only on success.
    at += static_cast<size_t>(extra) + 1;
    return true;
}

}  // namespace

// Cannot fail, as each byte has a code point. The reserve is a lower bound: a byte may grow to
// three.
std::string Cp1252ToUtf8(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        const auto b = static_cast<uint8_t>(ch);
        AppendUtf8(out, b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : static_cast<char32_t>(b));
    }
    return out;
}

// On failure `bad_at` is the byte offset where the refused character starts, and `bytes` keeps
// what was converted before it. `text` and `bytes` must be different strings, since `bytes` is
// cleared first.
bool Utf8ToCp1252(const std::string& text, std::string& bytes, size_t& bad_at) {
    bytes.clear();
    size_t at = 0;
    while (at < text.size()) {
        const size_t start = at;
        char32_t c = 0;
        if (!NextCodePoint(text, at, c)) {
            bad_at = start;
            return false;
        }
        // 0x80..0x9F must go through the table: U+0081 is listed there and maps to itself, while
        // U+0085 is not and is refused.
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            bytes += static_cast<char>(c);
            continue;
        }
        int found = -1;
        for (int i = 0; i < 32; ++i)
            if (kHigh[i] == c) found = i;
        if (found < 0) {
            bad_at = start;
            return false;
        }
        // The index gives the byte back: 0x20AC at index 0 becomes 0x80, 0x0178 at index 31
        // becomes 0x9F.
        bytes += static_cast<char>(0x80 + found);
    }
    return true;
}

}  // namespace dirir::collect
