// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Windows-1252, the terminals' character set, to and from UTF-8.
#pragma once

#include <string>

namespace dirir::collect {

// Every byte has a meaning here: the five unassigned ones (0x81, 0x8D, 0x8F,
// 0x90, 0x9D) map to the C1 controls of the same number, as Windows does.
std::string Cp1252ToUtf8(const std::string& bytes);

// False (and the offending character's position in `bad_at`) when the text is
// not valid UTF-8 or holds a character Windows-1252 has no byte for.
bool Utf8ToCp1252(const std::string& text, std::string& bytes, size_t& bad_at);

}  // namespace dirir::collect
