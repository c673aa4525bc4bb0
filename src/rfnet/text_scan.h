// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Bounded readers for the base station's texts: every scan stops at the end
// of the text (its length, or an earlier NUL), never beyond.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dirir {

struct TextView {
    const uint8_t* text;
    std::size_t end;  // the text ends here (at its length or its first NUL)

    uint8_t At(std::size_t pos) const { return pos < end ? text[pos] : 0; }
};

inline TextView MakeTextView(const uint8_t* text, std::size_t length) {
    std::size_t end = 0;
    while (end < length && text[end] != 0) ++end;
    return TextView{text, end};
}

inline bool IsSpace(uint8_t c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// White space, an optional sign, decimal digits, as a 32-bit integer (wrapping
// like the 32-bit arithmetic it stands for); no digits give 0.
inline int32_t ReadDecimal(const TextView& view, std::size_t pos) {
    while (pos < view.end && IsSpace(view.text[pos])) ++pos;
    bool negative = false;
    if (pos < view.end && (view.text[pos] == '-' || view.text[pos] == '+'))
        negative = view.text[pos++] == '-';
    uint32_t value = 0;
    while (pos < view.end && view.text[pos] >= '0' && view.text[pos] <= '9')
        value = value * 10u + uint32_t(view.text[pos++] - '0');
    if (negative) value = 0u - value;
    return static_cast<int32_t>(value);
}

// Blanks and tabs, then "0" and "1" digits.
inline int32_t ReadBinary(const TextView& view, std::size_t pos) {
    while (pos < view.end && (view.text[pos] == ' ' || view.text[pos] == '\t')) ++pos;
    uint32_t value = 0;
    while (pos < view.end && (view.text[pos] == '0' || view.text[pos] == '1'))
        value = value * 2u + uint32_t(view.text[pos++] - '0');
    return static_cast<int32_t>(value);
}

// Just past the next c at or after pos; the end of the text when there is none.
inline std::size_t PastNext(const TextView& view, std::size_t pos, uint8_t c) {
    while (pos < view.end && view.text[pos] != c) ++pos;
    return pos < view.end ? pos + 1 : view.end;
}

inline std::size_t ClampStart(const TextView& view, std::size_t pos) {
    return pos < view.end ? pos : view.end;
}

}  // namespace dirir
