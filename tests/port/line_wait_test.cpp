// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The wait on a line: bytes, the wake event and the deadline each end it,
// on a pty-bound and a TCP-bound port; a line whose peer has gone is not
// spun on; every end of a wait is counted for the tests of the workers.
#include "port/line_wait.h"

#include <thread>

#include "port/port_fixture.h"

namespace dirir::test {
namespace {

// The peer's bytes end a wait that has no deadline.
template <typename Send>
void BytesEndAWait(int32_t port, Send send) {
    WakeEvent wake;
    std::thread peer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        send();
    });
    EXPECT_EQ(WaitOnLine(port, wake, kWaitForever), LineWait::kBytes);
    peer.join();
}

TEST_F(PtyPortTest, WaitEndsOnBytesWakeAndDeadline) {
    ASSERT_EQ(Open(), 0);
    WakeEvent wake;
    ASSERT_TRUE(wake.Valid());
    const uint32_t before = LineWakeups(kPort);
    EXPECT_EQ(WaitOnLine(kPort, wake, 0), LineWait::kQuiet);
    EXPECT_EQ(WaitOnLine(kPort, wake, 30), LineWait::kQuiet);

    BytesEndAWait(kPort, [&] { WriteFd(pty.MasterFd(), {0x55}); });
    // Bytes not taken keep the line readable.
    EXPECT_EQ(WaitOnLine(kPort, wake, kWaitForever), LineWait::kBytes);
    EXPECT_EQ(ComRxChar(kPort), 0x55);

    // A set from another thread ends the wait; it stays set until cleared
    // and wins over bytes.
    std::thread kicker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        wake.Set();
    });
    EXPECT_EQ(WaitOnLine(kPort, wake, kWaitForever), LineWait::kWoken);
    kicker.join();
    ASSERT_TRUE(PeerSends({1, 2}));
    EXPECT_EQ(WaitOnLine(kPort, wake, kWaitForever), LineWait::kWoken);
    wake.Clear();
    EXPECT_EQ(WaitOnLine(kPort, wake, kWaitForever), LineWait::kBytes);
    EXPECT_EQ(LineWakeups(kPort) - before, 7u);
}

TEST_F(TcpPortTest, WaitEndsOnBytesWakeAndDeadline) {
    Connect();
    WakeEvent wake;
    EXPECT_EQ(WaitOnLine(kPort, wake, 20), LineWait::kQuiet);
    BytesEndAWait(kPort, [&] { WriteFd(peer, {0x41}); });
    EXPECT_EQ(ComRxChar(kPort), 0x41);
    wake.Set();
    EXPECT_EQ(WaitOnLine(kPort, wake, kWaitForever), LineWait::kWoken);
}

// A peer that has gone leaves the socket readable for good; the wait must
// not report bytes then (a worker would spin) but sleep its fallback cycle.
TEST_F(TcpPortTest, ClosedPeerIsNotReportedAsBytes) {
    Connect();
    ASSERT_TRUE(PeerSends({7}, 1));
    ClosePeer();
    WakeEvent wake;
    EXPECT_EQ(WaitOnLine(kPort, wake, kWaitForever), LineWait::kBytes);  // the 7 is still there
    EXPECT_EQ(ComRxChar(kPort), 7);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(WaitOnLine(kPort, wake, kWaitForever), LineWait::kTimedOut);
}

// A port index that is not open is not watched either.
TEST(LineWait, ClosedPortSleepsItsCycle) {
    WakeEvent wake;
    EXPECT_EQ(WaitOnLine(200, wake, kWaitForever), LineWait::kTimedOut);
    wake.Set();
    EXPECT_EQ(WaitOnLine(200, wake, kWaitForever), LineWait::kWoken);
    EXPECT_EQ(WaitOnLine(-1, wake, 5), LineWait::kWoken);
}

}  // namespace
}  // namespace dirir::test
