// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// CRC-16/ARC, the check of every frame on a terminal line: polynomial 0x8005
// bit-reversed (0xA001, least significant bit first), initial value 0, no
// final inversion. "123456789" gives 0xBB3D. Sent low byte first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace dirir {

namespace crc16_detail {
constexpr std::array<uint16_t, 256> MakeTable() {
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t crc = static_cast<uint16_t>(i);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>((crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1);
        table[i] = crc;
    }
    return table;
}
inline constexpr std::array<uint16_t, 256> kTable = MakeTable();
}  // namespace crc16_detail

// One byte into a running CRC: the engine steps it as answer bytes arrive.
inline uint16_t Crc16ArcStep(uint16_t crc, uint8_t byte) {
    return static_cast<uint16_t>((crc >> 8) ^ crc16_detail::kTable[(crc ^ byte) & 0xFF]);
}

uint16_t Crc16Arc(const uint8_t* data, std::size_t length, uint16_t crc = 0);

}  // namespace dirir
