// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "rfnet/crc16_xmodem.h"

#include <array>

namespace dirir {

namespace {
// Computes a CRC byte by byte through a table built at compile time; Crc16 carries the register
// through Crc16Update, so passing one result into the next call continues the checksum over
// separate pieces.
constexpr std::array<uint16_t, 256> MakeTable() {
    std::array<uint16_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        uint16_t value = static_cast<uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            value = static_cast<uint16_t>((value & 0x8000) ? (value << 1) ^ 0x1021 : value << 1);
        table[i] = value;
    }
    return table;
}
constexpr std::array<uint16_t, 256> kTable = MakeTable();
// 0x0100 reaches 0x8000 after seven shifts; the eighth drops that bit and leaves 0x1021.
static_assert(kTable[1] == 0x1021);
}  // namespace

uint16_t Crc16Update(uint16_t crc, uint8_t byte) {
    return static_cast<uint16_t>((crc << 8) ^ kTable[((crc >> 8) ^ byte) & 0xFF]);
}

uint16_t Crc16(const uint8_t* data, std::size_t length, uint16_t crc) {
    for (std::size_t i = 0; i < length; ++i) crc = Crc16Update(crc, data[i]);
    return crc;
}

}  // namespace dirir
