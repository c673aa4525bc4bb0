// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include <cstring>

#include "DIRir32.h"

namespace {
// Copies a fixed version text into the caller's buffer, which must hold 14 bytes: 13 characters
// and the terminator, both counted in the result.
constexpr char kVersionText[] = "DIRir32 v2.36";
static_assert(sizeof(kVersionText) == 14);
}  // namespace

extern "C" DIRIR_FN(QVComVersion)(char* buffer) noexcept {
    if (!buffer) return -17;
    std::memcpy(buffer, kVersionText, sizeof(kVersionText));
    return sizeof(kVersionText);
}
