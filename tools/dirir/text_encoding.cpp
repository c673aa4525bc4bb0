// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "text_encoding.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <string>

namespace dirir::tool {

std::string FromWindows1252(const std::string& text) {
    const std::string target = std::string(nl_langinfo(CODESET)) + "//TRANSLIT";
    iconv_t convert = iconv_open(target.c_str(), "WINDOWS-1252");
    if (convert == reinterpret_cast<iconv_t>(-1)) {
        std::string ascii = text;  // no converter: plain ASCII only
        for (char& c : ascii)
            if (static_cast<unsigned char>(c) >= 0x80) c = '?';
        return ascii;
    }
    std::string out;
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    while (inLeft > 0) {
        char chunk[256];
        char* at = chunk;
        std::size_t room = sizeof chunk;
        const std::size_t rc = iconv(convert, &in, &inLeft, &at, &room);
        out.append(chunk, sizeof chunk - room);
        if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // A byte Windows-1252 leaves undefined (0x81, 0x8D, ...) or one
            // the terminal cannot show even approximately.
            out += '?';
            ++in;
            --inLeft;
        }
    }
    iconv_close(convert);
    return out;
}

}  // namespace dirir::tool
