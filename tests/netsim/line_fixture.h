// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// A simulated terminal network on a pty, with the test playing the master:
// hand-built frames go in, the terminals' bytes come back.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "terminal_net.h"

namespace dirir::sim::testing {

// Takes ints so that frames can be listed without casts; each value keeps its low 8 bits only.
inline Bytes B(std::initializer_list<int> v) {
    Bytes out;
    for (int x : v) out.push_back(static_cast<uint8_t>(x));
    return out;
}

inline Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Low byte first: 0x1234 goes out as 34 12.
inline void PutCrc(Bytes& out, uint16_t crc) {
    out.push_back(static_cast<uint8_t>(crc & 0xFF));
    out.push_back(static_cast<uint8_t>(crc >> 8));
}

// A frame as the master builds it.
inline Bytes MasterFrame(int address, int kind, int seq, const Bytes& data = {}) {
    // The length is also low byte first: 300 data bytes give 2C 01.
    Bytes f = B({0x01, address, kind, seq, static_cast<int>(data.size() & 0xFF),
                 static_cast<int>(data.size() >> 8)});
    // The header CRC covers all six bytes before it, the leading 0x01 included.
    PutCrc(f, TermCrc16(f.data(), 6));
    // A frame without data ends after its 8 header bytes, with no second CRC; five data bytes make
    // it 8 + 5 + 2 = 15.
    if (!data.empty()) {
        f.insert(f.end(), data.begin(), data.end());
        PutCrc(f, TermCrc16(data.data(), data.size()));
    }
    return f;
}

// An answer frame as a terminal should send it.
inline Bytes AnswerFrame(int address, int kind, int seq, const Bytes& data) {
    return MasterFrame(address, kind, seq, data);
}

inline Bytes PollValueFrame(int address, uint16_t value) {
    // The header says length 0 although two value bytes and their own CRC follow, so the frame is
    // 8 + 2 + 2 = 12 bytes long.
    Bytes f = MasterFrame(address, 3, 0);
    Bytes v = B({value & 0xFF, value >> 8});
    f.insert(f.end(), v.begin(), v.end());
    PutCrc(f, TermCrc16(v.data(), 2));
    return f;
}

inline std::string Hex(const Bytes& b) {
    std::string s;
    // Two digits, a space and the closing zero. Every byte leaves a trailing space, so an expected
    // string must be written "06 ".
    char buf[4];
    for (uint8_t x : b) {
        std::snprintf(buf, sizeof buf, "%02X ", x);
        s += buf;
    }
    return s;
}

class LineTest : public ::testing::Test {
  protected:
    explicit LineTest(int count = 8) : net_(count) {}

    void SetUp() override {
        ASSERT_TRUE(net_.StartPty());
        fd_ = open(net_.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd_, 0);
        termios t{};
        ASSERT_EQ(tcgetattr(fd_, &t), 0);
        // Without raw mode the terminal driver could echo, translate or swallow bytes of the
        // binary frames.
        cfmakeraw(&t);
        tcsetattr(fd_, TCSANOW, &t);
    }

    void TearDown() override {
        // TearDown also runs after a failed SetUp, when fd_ may still be -1.
        if (fd_ >= 0) close(fd_);
        net_.Stop();
    }

    void Send(const Bytes& b) {
        // A running total for the whole test, which Quiet compares with what the network has read;
        // bytes written to fd_ directly would be missing from it.
        sent_ += b.size();
        size_t done = 0;
        while (done < b.size()) {
            ssize_t w = write(fd_, b.data() + done, b.size() - done);
            if (w > 0) {
                done += static_cast<size_t>(w);
            } else {
                // The descriptor does not block, so a full pty is waited for here and the rest of
                // the frame is then sent.
                pollfd p{fd_, POLLOUT, 0};
                poll(&p, 1, 10);
            }
        }
    }

    // Reads until `count` bytes came or timeoutMs passed.
    Bytes Read(size_t count, int timeoutMs = 2000) {
        Bytes got;
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (got.size() < count && std::chrono::steady_clock::now() < until) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 5) <= 0) continue;
            uint8_t buf[4096];
            // Never takes more than was asked for; later bytes stay on the line for the next Read.
            ssize_t n = read(fd_, buf, std::min(sizeof buf, count - got.size()));
            if (n > 0) got.insert(got.end(), buf, buf + n);
        }
        return got;
    }

    // Everything that arrives within ms once the terminals have taken all we
    // sent (to show that nothing does).
    Bytes Quiet(int ms = 80) {
        // Without this wait, silence could just mean that the terminals had not read the frame
        // yet.
        net_.WaitUntil([&] { return net_.Line().bytesIn >= sent_; }, 5000);
        // The count is far above what a test expects, so the read ends on time and not on size.
        return Read(100000, ms);
    }

    Bytes Exchange(const Bytes& frame, size_t expect) {
        Send(frame);
        return Read(expect);
    }

    TerminalNetwork net_;
    int fd_ = -1;
    uint64_t sent_ = 0;
};

}  // namespace dirir::sim::testing
