// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The simulated base station's side of the radio link's frames: CRC, hex
// fields, frame building and a byte-fed frame reader, and the quoting of
// message texts. Kept apart from the host library's own code on purpose: the
// simulator is a second, independent reading of the protocol.
//
//   data             "M" "D" ss llll <data bytes> cccc
//   acknowledgement  "M" "A" ss cccc
//   negative ack     "M" "N" ss cccc
//
// ss = sequence, llll = data length, cccc = CRC-16/XMODEM, all upper-case hex
// on output, either case on input. The CRC runs over the type letter, the
// sequence byte, the length's low byte then its high byte (data frames only),
// then the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace dirir::sim::bs {

// CRC-16/XMODEM: polynomial 0x1021, MSB first, start 0, no final XOR.
uint16_t CrcUpdate(uint16_t crc, uint8_t byte);
uint16_t Crc(const void* data, std::size_t length, uint16_t crc = 0);

// Value of a hex digit in either case, -1 for anything else.
int HexDigit(uint8_t c);
void AppendHex8(std::string& out, uint8_t value);
void AppendHex16(std::string& out, uint16_t value);

uint16_t DataFrameCrc(uint8_t sequence, const std::string& data);
std::string DataFrame(uint8_t sequence, const std::string& data);
// type 'A' or 'N'
std::string AckFrame(char type, uint8_t sequence);

// Largest data part the station takes from the host (1024-byte frames).
constexpr std::size_t kMaxDataIn = 1012;
// Largest data part the station sends (what the host accepts).
constexpr std::size_t kMaxDataOut = 540;

struct ReceivedFrame {
    char type = 0;  // 'D', 'A' or 'N'
    uint8_t sequence = 0;
    bool crcOk = false;
    std::string data;
};

// Byte-fed reader of incoming frames. Outside a frame anything but "M" is
// skipped; a byte that breaks a frame drops it and the reader starts over.
class FrameReader {
  public:
    enum class Result {
        None,     // byte taken, nothing complete
        Frame,    // a frame is complete: see Last()
        Broken,   // the frame under way was dropped (bad digit, too long)
        Skipped,  // byte outside any frame
    };
    Result Feed(uint8_t byte);
    bool Idle() const { return state_ == State::Idle; }
    void Reset();  // drop a frame under way
    const ReceivedFrame& Last() const { return frame_; }

  private:
    enum class State { Idle, Type, Sequence, Length, Data, Check };
    State state_ = State::Idle;
    int remaining_ = 0;
    uint16_t length_ = 0;
    uint16_t crc_ = 0;
    uint16_t received_ = 0;
    ReceivedFrame frame_;
};

// Quoting of message bytes inside "..." texts: '"' -> \" , '\' -> \\ ,
// bytes below 0x20 or from 0x80 -> \xHH, everything else as it is.
std::string Quote(const std::string& bytes);
// Reads a quoted part starting at text[pos] == '"'. On success pos is past
// the closing quote and out holds the bytes. False for a missing quote, an
// unknown escape or bad hex digits.
bool Unquote(const std::string& text, std::size_t& pos, std::string& out);

}  // namespace dirir::sim::bs
