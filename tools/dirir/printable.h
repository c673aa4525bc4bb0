// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Bytes off a line or out of a file as a terminal may show them: printable
// ASCII as it is, every other byte (and those in `alsoEscaped`) as \xHH, so
// nothing received reaches the tty as a control sequence.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

namespace dirir::tool {

inline std::string EscapedText(const unsigned char* bytes, std::size_t size,
                               const char* alsoEscaped = "") {
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char c = bytes[i];
        if (c >= 0x20 && c < 0x7F && std::strchr(alsoEscaped, c) == nullptr) {
            out.push_back(static_cast<char>(c));
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

inline std::string EscapedText(const std::string& text, const char* alsoEscaped = "") {
    return EscapedText(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                       alsoEscaped);
}

}  // namespace dirir::tool
