// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// A batch as bytes for the local spool, and back. The format is the spool's
// own (a version byte first): the spool is emptied by the same program that
// filled it, or by a later version that still reads this one.
#pragma once

#include <string>

#include "store.h"

namespace dirir::collect {

std::string EncodeBatch(const Batch& batch);
// False when the bytes are not a batch of this format (cut short, another version).
bool DecodeBatch(const std::string& bytes, Batch& batch);

}  // namespace dirir::collect
