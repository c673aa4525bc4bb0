// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// How long a serial write may go without the line taking a byte before the
// line counts as held by the peer (XOFF, or CTS kept off): the time the bytes
// need at the line rate plus a margin. Without a limit a held line would hang
// the caller (a worker, the tick thread) for ever. Both serial device files use it.
#pragma once

#include <cstdint>

namespace dirir {

constexpr uint32_t kStallMarginMs = 2000;
// The most bits a character takes on the line: start, 8 data, parity, two stop.
constexpr uint32_t kLineBitsPerCharacter = 12;

// The time `bytes` characters take at `rate`, rounded down; 0 without a rate.
inline uint64_t LineTimeMs(uint64_t bytes, int32_t rate) {
    return rate > 0 ? bytes * kLineBitsPerCharacter * 1000u / static_cast<uint64_t>(rate) : 0;
}

// One character's time at `rate`, rounded up so that a per-byte limit is never
// short; 0 without a rate.
inline uint32_t LineTimePerByteMs(int32_t rate) {
    return rate > 0 ? (kLineBitsPerCharacter * 1000u + static_cast<uint32_t>(rate) - 1) /
                          static_cast<uint32_t>(rate)
                    : 0;
}

}  // namespace dirir
