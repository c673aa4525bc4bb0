// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The host's end of the line for tests of the simulated base station: the
// pty slave opened raw at a standard rate, and frames built here with a
// bit-by-bit CRC of its own, so a fault in the station's table-driven CRC
// cannot hide behind the same fault on this side.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace basesim_test {

// Plays the host's side of the framed link. DataFrame() and AckFrame() build the text of a frame,
// HostLine carries bytes to and from the pty slave with time limits on reading, and ReadFrame()
// takes one frame off the line and checks it. Both directions use the same bitwise CRC, which
// starts at 0, works from the top bit down with polynomial 0x1021 and covers the type and the raw
// values of number and length, not their hex digits. The open descriptor in HostLine is the only
// state kept between calls.
inline uint16_t BitCrc(const std::string& bytes) {
    uint16_t crc = 0;
    for (unsigned char c : bytes) {
        // Each byte enters at the top. For a single 0x01 the value is 0x0100, seven shifts make it
        // 0x8000, and the eighth pushes the top bit out and leaves 0x1021.
        crc ^= static_cast<uint16_t>(c << 8);
        for (int i = 0; i < 8; ++i)
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

// Pads with zeros to at least the given width, in capitals: 3 with four digits gives 0003. A
// larger value is not cut.
inline std::string Hex(unsigned value, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*X", digits, value);
    return buf;
}

// "M" "D" seq len data crc, as the host sends it.
inline std::string DataFrame(uint8_t seq, const std::string& data) {
    // The CRC takes the length low byte first while the text shows the high digits first: 700 is
    // covered as BC 02 but sent as 02BC. The leading M is not covered.
    std::string covered = std::string("D") + static_cast<char>(seq) +
                          static_cast<char>(data.size() & 0xFF) +
                          static_cast<char>((data.size() >> 8) & 0xFF) + data;
    return "MD" + Hex(seq, 2) + Hex(static_cast<unsigned>(data.size()), 4) + data +
           Hex(BitCrc(covered), 4);
}

// The result has eight characters, M, type, two digits and four of CRC, which is why the tests
// read acknowledgements with Read(8).
inline std::string AckFrame(char type, uint8_t seq) {
    return std::string("M") + type + Hex(seq, 2) +
           Hex(BitCrc(std::string(1, type) + static_cast<char>(seq)), 4);
}

inline speed_t Speed(int rate) {
    switch (rate) {
        case 1200:
            return B1200;
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        default:
            // B0 is no rate but the termios request to hang up, so a test must keep to the rates
            // listed.
            return B0;
    }
}

class HostLine {
  public:
    HostLine(const std::string& path, int rate) {
        // O_NONBLOCK lets poll() alone decide how long a call waits, and O_NOCTTY keeps the pty
        // from becoming the test's controlling terminal.
        fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd_ >= 0) SetRate(rate);
    }
    ~HostLine() {
        if (fd_ >= 0) close(fd_);
    }
    // A copy would close the same descriptor a second time.
    HostLine(const HostLine&) = delete;
    HostLine& operator=(const HostLine&) = delete;

    bool Ok() const { return fd_ >= 0; }

    bool SetRate(int rate) {
        termios t{};
        if (tcgetattr(fd_, &t) != 0) return false;
        // Raw mode turns off echo, line buffering and CR/LF translation, which would otherwise
        // change the bytes of a frame.
        cfmakeraw(&t);
        cfsetispeed(&t, Speed(rate));
        cfsetospeed(&t, Speed(rate));
        return tcsetattr(fd_, TCSANOW, &t) == 0;
    }

    void Write(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            // The pty may take just part of the bytes, so the loop goes on from where it stopped
            // and waits up to 10 ms for room.
            ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else {
                pollfd p{fd_, POLLOUT, 0};
                poll(&p, 1, 10);
            }
        }
    }

    // Reads until `count` bytes have arrived or timeoutMs passes.
    std::string Read(std::size_t count, int timeoutMs) {
        std::string got;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (got.size() < count) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            end - std::chrono::steady_clock::now())
                            .count();
            if (left <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            char buf[256];
            // Never takes more than was asked for, so what follows stays on the line for the next
            // call; ReadFrame() relies on this.
            ssize_t n = read(fd_, buf, std::min(sizeof buf, count - got.size()));
            if (n > 0) got.append(buf, static_cast<std::size_t>(n));
        }
        return got;
    }

    // Everything that arrives within ms.
    std::string Drain(int ms) { return Read(1 << 20, ms); }

  private:
    int fd_ = -1;
};

}  // namespace basesim_test

namespace basesim_test {

// A CRC mismatch still fills the frame and only leaves crcOk false, while a time-out or a bad hex
// digit gives the empty default.
struct Frame {
    char type = 0;  // 0: nothing complete arrived in time
    int seq = -1;
    std::string data;
    bool crcOk = false;
    std::string raw;
};

// Reads one frame as the host would, skipping bytes before its "M".
inline Frame ReadFrame(HostLine& line, int timeoutMs) {
    Frame f;
    // One deadline covers the whole frame, so slow bytes cannot stretch the wait.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto next = [&](char& c) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        end - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) return false;
        std::string b = line.Read(1, static_cast<int>(left));
        if (b.empty()) return false;
        c = b[0];
        f.raw += c;
        return true;
    };
    auto hex = [&](int digits, unsigned& value) {
        value = 0;
        for (int i = 0; i < digits; ++i) {
            char c;
            if (!next(c)) return false;
            int d = (c >= '0' && c <= '9')   ? c - '0'
                    : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                    : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                             : -1;
            if (d < 0) return false;
            value = value * 16 + static_cast<unsigned>(d);
        }
        return true;
    };
    char c = 0;
    do {
        if (!next(c)) return {};
    } while (c != 'M');
    // Drops the skipped bytes, so that raw can be compared directly with a built frame.
    f.raw = "M";
    char type;
    if (!next(type)) return {};
    // The length stays 0 for a frame without data, such as an acknowledgement.
    unsigned seq, length = 0, crc;
    if (!hex(2, seq)) return {};
    if (type == 'D') {
        if (!hex(4, length)) return {};
        for (unsigned i = 0; i < length; ++i) {
            if (!next(c)) return {};
            f.data += c;
        }
    }
    if (!hex(4, crc)) return {};
    std::string covered = std::string(1, type) + static_cast<char>(seq);
    if (type == 'D')
        covered += std::string(1, static_cast<char>(length & 0xFF)) +
                   static_cast<char>((length >> 8) & 0xFF) + f.data;
    f.type = type;
    f.seq = static_cast<int>(seq);
    f.crcOk = BitCrc(covered) == crc;
    return f;
}

// 0 comes up only at the start: 254 leads to 255 and 255 to 1. The station always takes number 0,
// so its repeat check would not work for a frame that used it.
inline uint8_t NextSeq(uint8_t s) {
    return s == 255 ? 1 : static_cast<uint8_t>(s + 1);
}

}  // namespace basesim_test
