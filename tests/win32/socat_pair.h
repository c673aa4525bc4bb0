// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Two ports of the library on the two ends of a pty pair that socat makes,
// each bound as a Unix device (ComSetDevice) and open at 19200 bit/s with
// 4096-byte queues; a fixture's base.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "DIRir32.h"
#include "win32/linux_peer.h"

namespace dirir::test {

template <int32_t kA, int32_t kB>
class SocatPair : public ::testing::Test {
  protected:
    void SetUp() override {
        peer = std::make_unique<LinuxPeer>(
            dir, "socat",
            "socat pty,raw,echo=0,link=a pty,raw,echo=0,link=b &\npublished a; published b; wait");
        ASSERT_TRUE(peer->Started());
        const std::string a = peer->Device("a", 10000), b = peer->Device("b", 10000);
        ASSERT_FALSE(a.empty() || b.empty()) << "socat made no pty pair";
        ASSERT_EQ(ComSetDevice(kA, a.c_str()), 0);
        ASSERT_EQ(ComSetDevice(kB, b.c_str()), 0);
        ASSERT_EQ(ComOpen(kA, 19200, 8, 1, 0, 0, 0, 4096, 4096), 0);
        ASSERT_EQ(ComOpen(kB, 19200, 8, 1, 0, 0, 0, 4096, 4096), 0);
    }
    void TearDown() override {
        ComClose(kA);
        ComClose(kB);
        ComSetDevice(kA, "");
        ComSetDevice(kB, "");
        peer.reset();
    }
    PeerDir dir;
    std::unique_ptr<LinuxPeer> peer;
};

}  // namespace dirir::test
