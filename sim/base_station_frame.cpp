// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "base_station_frame.h"

#include <array>

namespace dirir::sim::bs {
namespace {

// Entry i is what the CRC register holds after byte i, placed in the high byte, has been shifted
// out bit by bit, high bit first, so CrcUpdate can take a whole byte with one lookup.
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
// Entry 1 starts as 0x0100, is 0x8000 after seven shifts, and the eighth pushes that bit out and
// leaves 0x1021, so a slip in the loop stops the build.
static_assert(kTable[1] == 0x1021);

constexpr char kHex[] = "0123456789ABCDEF";

}  // namespace

uint16_t CrcUpdate(uint16_t crc, uint8_t byte) {
    return static_cast<uint16_t>((crc << 8) ^ kTable[((crc >> 8) ^ byte) & 0xFF]);
}

// Passing an earlier result as crc continues that run, which is how DataFrameCrc joins header and
// data.
uint16_t Crc(const void* data, std::size_t length, uint16_t crc) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (std::size_t i = 0; i < length; ++i) crc = CrcUpdate(crc, p[i]);
    return crc;
}

int HexDigit(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

void AppendHex8(std::string& out, uint8_t value) {
    out += kHex[value >> 4];
    out += kHex[value & 0x0F];
}

void AppendHex16(std::string& out, uint16_t value) {
    AppendHex8(out, static_cast<uint8_t>(value >> 8));
    AppendHex8(out, static_cast<uint8_t>(value & 0xFF));
}

// Covers the binary values, not their hex digits, and leaves out the leading 'M'. A length of 300
// (0x012C) travels as "012C" but enters the CRC as 2C, then 01; FrameReader::Feed has to keep the
// same order.
uint16_t DataFrameCrc(uint8_t sequence, const std::string& data) {
    uint16_t crc = CrcUpdate(0, 'D');
    crc = CrcUpdate(crc, sequence);
    crc = CrcUpdate(crc, static_cast<uint8_t>(data.size() & 0xFF));
    crc = CrcUpdate(crc, static_cast<uint8_t>((data.size() >> 8) & 0xFF));
    return Crc(data.data(), data.size(), crc);
}

std::string DataFrame(uint8_t sequence, const std::string& data) {
    std::string frame = "MD";
    // The 12 extra characters are "MD", two sequence digits, four length digits and four CRC
    // digits.
    frame.reserve(data.size() + 12);
    AppendHex8(frame, sequence);
    AppendHex16(frame, static_cast<uint16_t>(data.size()));
    frame += data;
    AppendHex16(frame, DataFrameCrc(sequence, data));
    return frame;
}

std::string AckFrame(char type, uint8_t sequence) {
    std::string frame = "M";
    frame += type;
    AppendHex8(frame, sequence);
    AppendHex16(frame, CrcUpdate(CrcUpdate(0, static_cast<uint8_t>(type)), sequence));
    return frame;
}

// The state alone is enough, because the type byte of the next frame sets the other fields afresh.
void FrameReader::Reset() {
    state_ = State::Idle;
}

// Takes one byte and returns None while a frame is still in progress. A case that breaks out of
// the switch drops the frame as Broken; Skipped marks a byte outside any frame.
FrameReader::Result FrameReader::Feed(uint8_t byte) {
    auto digit = [&](uint16_t& into) -> bool {
        int v = HexDigit(byte);
        if (v < 0) return false;
        into = static_cast<uint16_t>((into << 4) | v);
        return true;
    };
    switch (state_) {
        case State::Idle:
            if (byte != 'M') return Result::Skipped;
            state_ = State::Type;
            return Result::None;
        case State::Type:
            if (byte != 'D' && byte != 'A' && byte != 'N') {
                state_ = State::Idle;
                return Result::Broken;
            }
            frame_ = ReceivedFrame{};
            frame_.type = static_cast<char>(byte);
            crc_ = CrcUpdate(0, byte);
            state_ = State::Sequence;
            remaining_ = 2;
            received_ = 0;
            return Result::None;
        case State::Sequence:
            if (!digit(received_)) break;
            if (--remaining_ > 0) return Result::None;
            frame_.sequence = static_cast<uint8_t>(received_);
            crc_ = CrcUpdate(crc_, frame_.sequence);
            received_ = 0;
            remaining_ = 4;
            // Acknowledgements carry no length or data, so their CRC digits follow at once.
            state_ = frame_.type == 'D' ? State::Length : State::Check;
            return Result::None;
        case State::Length:
            if (!digit(received_)) break;
            if (--remaining_ > 0) return Result::None;
            length_ = received_;
            // Checked before the reserve, so a length field cannot claim more memory than the
            // limit allows.
            if (length_ > kMaxDataIn) break;
            crc_ = CrcUpdate(crc_, static_cast<uint8_t>(length_ & 0xFF));
            crc_ = CrcUpdate(crc_, static_cast<uint8_t>(length_ >> 8));
            frame_.data.reserve(length_);
            received_ = 0;
            // State::Data consumes a byte before it counts down, so an empty frame must go
            // straight to its four CRC digits.
            remaining_ = length_ == 0 ? 4 : length_;
            state_ = length_ == 0 ? State::Check : State::Data;
            return Result::None;
        case State::Data:
            // Data is taken by count alone, so an 'M' in it does not start a new frame.
            crc_ = CrcUpdate(crc_, byte);
            frame_.data += static_cast<char>(byte);
            if (--remaining_ > 0) return Result::None;
            received_ = 0;
            remaining_ = 4;
            state_ = State::Check;
            return Result::None;
        case State::Check:
            if (!digit(received_)) break;
            if (--remaining_ > 0) return Result::None;
            // A wrong CRC still yields Result::Frame; the caller must look at crcOk.
            frame_.crcOk = received_ == crc_;
            state_ = State::Idle;
            return Result::Frame;
    }
    state_ = State::Idle;
    return Result::Broken;
}

// Adds no surrounding quotes, though Unquote expects them. Escapes have exactly two digits, so
// byte 0x0D followed by '1' becomes \x0D1 and reads back unambiguously.
std::string Quote(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size() + 8);
    for (char ch : bytes) {
        auto c = static_cast<uint8_t>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c >= 0x80) {
            out += "\\x";
            AppendHex8(out, c);
        } else {
            out += ch;
        }
    }
    return out;
}

// Needs pos on the opening quote and leaves it just past the closing one. The result is gathered
// in bytes first, so a failure changes neither pos nor out.
bool Unquote(const std::string& text, std::size_t& pos, std::string& out) {
    if (pos >= text.size() || text[pos] != '"') return false;
    std::string bytes;
    for (std::size_t i = pos + 1; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            out = std::move(bytes);
            pos = i + 1;
            return true;
        }
        if (c != '\\') {
            bytes += c;
            continue;
        }
        if (++i >= text.size()) return false;
        char e = text[i];
        if (e == '"' || e == '\\') {
            bytes += e;
        } else if ((e == 'x' || e == 'X') && i + 2 < text.size()) {
            int hi = HexDigit(static_cast<uint8_t>(text[i + 1]));
            int lo = HexDigit(static_cast<uint8_t>(text[i + 2]));
            if (hi < 0 || lo < 0) return false;
            bytes += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            return false;
        }
    }
    // The text ended before a closing quote.
    return false;
}

}  // namespace dirir::sim::bs
