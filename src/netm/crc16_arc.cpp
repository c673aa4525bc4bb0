// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "netm/crc16_arc.h"

namespace dirir {

uint16_t Crc16Arc(const uint8_t* data, std::size_t length, uint16_t crc) {
    // Length 0 returns crc unchanged.
    for (std::size_t i = 0; i < length; ++i) crc = Crc16ArcStep(crc, data[i]);
    return crc;
}

}  // namespace dirir
