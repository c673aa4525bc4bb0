// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Fixtures for the port layer: a port index bound to the slave of a pty pair
// (the test plays the peer on the master), and a port index bound to a TCP
// listener on 127.0.0.1 (the test plays the peer on the accepted socket).
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "DIRir32.h"
#include "pty_pair.h"
#include "tcp_listener.h"

namespace dirir::test {

// Waits (polling) until cond() holds or about two seconds pass.
template <typename Cond>
bool Eventually(Cond cond, int timeoutMs = 2000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Writes all of bytes to a non-blocking descriptor.
inline bool WriteFd(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
        if (w > 0) {
            done += static_cast<size_t>(w);
        } else {
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, 2000) <= 0) return false;
        }
    }
    return true;
}

// Reads exactly n bytes from a non-blocking descriptor (fewer on time-out).
inline std::vector<uint8_t> ReadFd(int fd, size_t n, int timeoutMs = 2000) {
    std::vector<uint8_t> out;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out.size() < n && std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10) <= 0) continue;
        uint8_t buf[4096];
        size_t want = n - out.size() < sizeof buf ? n - out.size() : sizeof buf;
        ssize_t r = read(fd, buf, want);
        if (r <= 0) break;
        out.insert(out.end(), buf, buf + r);
    }
    return out;
}

// Everything readable right now (waits up to waitMs for the first byte).
inline std::vector<uint8_t> DrainFd(int fd, int waitMs = 50) {
    std::vector<uint8_t> out;
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, out.empty() ? waitMs : 20) > 0) {
        uint8_t buf[4096];
        ssize_t r = read(fd, buf, sizeof buf);
        if (r <= 0) break;
        out.insert(out.end(), buf, buf + r);
    }
    return out;
}

inline std::vector<uint8_t> Bytes(size_t n, uint8_t first = 0) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i);
    return v;
}

// A port index bound to a pty slave; the master is the far end of the line.
class PtyPortTest : public ::testing::Test {
  protected:
    static constexpr int32_t kPort = 7;

    void SetUp() override {
        ASSERT_TRUE(pty.Ok());
        ASSERT_EQ(ComSetDevice(kPort, pty.SlavePath().c_str()), 0);
    }
    void TearDown() override {
        if (ComGetConfig(kPort, COM_CFG_OPEN) == 1) ComClose(kPort);
        ComSetDevice(kPort, "");
    }
    int32_t Open(int32_t txQueue = 256, int32_t rxQueue = 256) {
        return ComOpen(kPort, 9600, 8, 1, 0, 0, 0, txQueue, rxQueue);
    }
    // The far end sends; returns once the port has seen them all arrive.
    bool PeerSends(const std::vector<uint8_t>& bytes) {
        int32_t before = ComGetnRx(kPort);
        if (before < 0 || !WriteFd(pty.MasterFd(), bytes)) return false;
        return Eventually(
            [&] { return ComGetnRx(kPort) >= before + static_cast<int32_t>(bytes.size()); });
    }
    std::vector<uint8_t> PeerReceives(size_t n) { return ReadFd(pty.MasterFd(), n); }

    sim::PtyPair pty;
};

// A port index bound to a listener on 127.0.0.1; peer is the accepted socket.
class TcpPortTest : public ::testing::Test {
  protected:
    static constexpr int32_t kPort = 11;

    void SetUp() override {
        ASSERT_TRUE(listener.Ok());
        ASSERT_EQ(ComSetAddress(kPort, COM_ADDRESS_TCP, "127.0.0.1", listener.Port()), 0);
    }
    void TearDown() override {
        ComClose(kPort);
        ClosePeer();
        ComSetAddress(kPort, COM_ADDRESS_TCP, "", 0);
    }
    // Opens the port and accepts its connection.
    void Connect(int32_t txQueue = 256, int32_t rxQueue = 256) {
        ASSERT_EQ(ComOpen(kPort, 9600, 8, 1, 0, 0, 0, txQueue, rxQueue), 0);
        peer = listener.Accept(2000);
        ASSERT_GE(peer, 0);
    }
    void ClosePeer() {
        if (peer >= 0) close(peer);
        peer = -1;
    }
    // The peer sends; returns once the port sees at least that many bytes.
    bool PeerSends(const std::vector<uint8_t>& bytes, int32_t expectWaiting) {
        if (!WriteFd(peer, bytes)) return false;
        return Eventually([&] { return ComGetnRx(kPort) >= expectWaiting; });
    }

    sim::TcpListener listener;
    int peer = -1;
};

}  // namespace dirir::test
