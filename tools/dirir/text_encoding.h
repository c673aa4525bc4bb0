// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Text the library gives in Windows-1252 (the transfer dialog's captions),
// in the encoding of the user's terminal (LC_CTYPE).
#pragma once

#include <string>

namespace dirir::tool {

// Characters the terminal's encoding lacks come out as their nearest
// (iconv's transliteration) or '?'.
std::string FromWindows1252(const std::string& text);

}  // namespace dirir::tool
