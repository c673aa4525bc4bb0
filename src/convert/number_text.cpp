// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "convert/number_text.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace dirir {
namespace {

// Converts between numbers and text with std::to_chars and std::from_chars. The formatters write
// into the caller's buffer; NumberToText ends its text with a NUL, FormatFixed returns a length
// instead. Both parsers skip white space and take the sign themselves, then read the digits up to
// the given end, so their input needs no NUL. DecimalOverflows serves ParseDouble alone, deciding
// between infinity and zero when a decimal is out of range. Nothing is kept between calls.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

const char* SkipSpaces(const char* p, const char* end) {
    while (p < end && IsSpace(*p)) ++p;
    return p;
}

// For a decimal text too large or too small for a double: true when it
// overflows. Its order of magnitude is the digits before the point plus
// the exponent.
bool DecimalOverflows(const char* p, const char* end) {
    // Reads the text as 0.ddd times ten to this power: "123e400" gives 3 + 400 = 403, while
    // "0.001e-400" gives -2 - 400 = -402.
    int64_t magnitude = 0;
    bool seenNonZero = false;
    bool afterPoint = false;
    for (; p < end && (IsDigit(*p) || *p == '.'); ++p) {
        if (*p == '.') {
            afterPoint = true;
        } else if (!afterPoint) {
            if (seenNonZero || *p != '0') {
                seenNonZero = true;
                ++magnitude;
            }
        } else if (!seenNonZero) {
            if (*p != '0')
                seenNonZero = true;
            else
                --magnitude;
        }
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negative = false;
        if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
        int64_t exponent = 0;
        // Growth stops at six digits, so an endless exponent cannot overflow the sum; the
        // remaining digits are still passed over.
        for (; p < end && IsDigit(*p); ++p)
            if (exponent < 100000) exponent = exponent * 10 + (*p - '0');
        magnitude += negative ? -exponent : exponent;
    }
    return magnitude > 0;
}

}  // namespace

void NumberToText(double value, char* text) {
    // Negative zero compares equal too, so it loses its sign. Without this test zero would fall
    // below 1e-8 and come out in scientific form.
    if (value == 0.0) {
        std::strcpy(text, "0");
        return;
    }
    char buffer[64];
    const double a = std::fabs(value);
    // Infinities take this branch; a NaN fails both comparisons and goes to the fixed form below.
    if (a > 1e8 || a < 1e-8) {
        auto result =
            std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 8);
        *result.ptr = '\0';
        char* e = std::strchr(buffer, 'e');
        if (e == nullptr) {
            // inf: printf's %E writes it in capitals
            for (char* p = buffer; *p; ++p)
                if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
            std::strcpy(text, buffer);
            return;
        }
        // mantissa, 'E', the sign, and the exponent widened to three digits
        std::size_t n = static_cast<std::size_t>(e - buffer);
        // to_chars writes at least two exponent digits, so 1.5e9 arrives as "1.50000000e+09" and
        // leaves as "1.50000000E+009".
        std::memcpy(text, buffer, n);
        text[n++] = 'E';
        text[n++] = e[1];
        const char* digits = e + 2;
        for (std::size_t len = std::strlen(digits); len < 3; ++len) text[n++] = '0';
        std::strcpy(text + n, digits);
        return;
    }
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 8);
    char* last = result.ptr;
    *last = '\0';
    // Zeros go only when there is a point, then the point itself: "12.50000000" becomes "12.5",
    // "100.00000000" becomes "100".
    if (std::strchr(buffer, '.') != nullptr) {
        while (last > buffer && last[-1] == '0') *--last = '\0';
        if (last > buffer && last[-1] == '.') *--last = '\0';
    }
    std::strcpy(text, buffer);
}

std::size_t FormatFixed(double value, int decimals, char* out) {
    auto result =
        std::to_chars(out, out + kFixedTextSize, value, std::chars_format::fixed, decimals);
    // A text that does not fit gives length 0.
    if (result.ec != std::errc()) return 0;
    return static_cast<std::size_t>(result.ptr - out);
}

int64_t ParseInteger(const char* begin, const char* end) {
    const char* p = SkipSpaces(begin, end);
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    uint64_t magnitude = 0;
    // The negative side reaches one further, to 2^63.
    const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    for (; p < end && IsDigit(*p); ++p) {
        const uint64_t digit = static_cast<uint64_t>(*p - '0');
        // Tested before multiplying, so the product never passes the limit: after
        // 922337203685477580 a 7 still fits, an 8 saturates unless the number is negative.
        if (magnitude > (limit - digit) / 10) {
            magnitude = limit;
            while (p < end && IsDigit(*p)) ++p;
            break;
        }
        magnitude = magnitude * 10 + digit;
    }
    if (!negative) return static_cast<int64_t>(magnitude);
    // 2^63 has no positive int64_t to negate, so the minimum is returned directly.
    if (magnitude == uint64_t{1} << 63) return std::numeric_limits<int64_t>::min();
    return -static_cast<int64_t>(magnitude);
}

double ParseDouble(const char* begin, const char* end) {
    const char* p = SkipSpaces(begin, end);
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    // from_chars would accept a minus of its own, so "+-5" has to be stopped here.
    if (p >= end || *p == '+' || *p == '-') return 0.0;
    double value = 0.0;
    // from_chars knows no "0x" prefix; it is stepped over and the hex format chosen instead.
    bool hex = end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
    const char* start = hex ? p + 2 : p;
    auto result = std::from_chars(start, end, value,
                                  hex ? std::chars_format::hex : std::chars_format::general);
    // from_chars takes a minus, "inf" and "nan" of its own; after "0x" the
    // standard parser wants hex digits or a point
    if (hex && start < end && !std::isxdigit(static_cast<unsigned char>(*start)) && *start != '.')
        result = {start, std::errc::invalid_argument};
    if (result.ec == std::errc::invalid_argument) {
        value = 0.0;  // "0x" alone reads as the 0 before the x
    } else if (result.ec == std::errc::result_out_of_range) {
        // The same error reports too large and too small. In hex the exponent's sign decides:
        // "0x1p2000" becomes infinity, "0x1p-2000" zero.
        bool overflow;
        if (hex) {
            const char* exp = start;
            while (exp < result.ptr && *exp != 'p' && *exp != 'P') ++exp;
            overflow = !(exp + 1 < result.ptr && exp[1] == '-');
        } else {
            overflow = DecimalOverflows(start, result.ptr);
        }
        value = overflow ? std::numeric_limits<double>::infinity() : 0.0;
    }
    // Applied last, so infinity and zero take the sign too.
    return negative ? -value : value;
}

}  // namespace dirir
