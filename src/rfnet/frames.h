// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Frames of the radio link (both directions):
//
//   data:  "M" "D" seq:2hex length:4hex  data bytes (raw)  crc:4hex   (12 + length)
//   ack:   "M" "A" seq:2hex crc:4hex                                   (8)
//   nak:   "M" "N" seq:2hex crc:4hex                                   (8)
//
// The CRC covers the type letter, the sequence as one byte, for data frames
// the length's low then high byte (the reverse of the digit order), then the
// data.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dirir {

// Writes a data frame for length data bytes into out (12 + length bytes);
// the data may already stand at out + 8. Returns the frame length.
std::size_t BuildDataFrame(uint8_t* out, uint8_t seq, const uint8_t* data, uint16_t length);
// Writes an 8-byte acknowledgement ('A') or negative acknowledgement ('N').
void BuildAckFrame(uint8_t* out, uint8_t type, uint8_t seq);

}  // namespace dirir
