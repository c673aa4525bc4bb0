// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// CRC-16/XMODEM of the radio link's frames: polynomial 0x1021, most
// significant bit first, initial value 0, no final XOR ("123456789" -> 0x31C3).
#pragma once

#include <cstddef>
#include <cstdint>

namespace dirir {

uint16_t Crc16Update(uint16_t crc, uint8_t byte);
uint16_t Crc16(const uint8_t* data, std::size_t length, uint16_t crc = 0);

}  // namespace dirir
