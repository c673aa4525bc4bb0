// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// A COM port's wait on its line under Wine (a Unix pty bound as the port's
// device): the wait sleeps through its whole time without looking again and
// ends when a byte comes; the byte it waited for is delivered first, counted
// and purged like any other; other threads' writes and reads go on beside a
// pending wait, and a close ends it at once.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "DIRir32.h"
#include "common/platform.h"
#include "port/line_wait.h"
#include "win32/socat_pair.h"

namespace dirir::test {
namespace {

constexpr int32_t kPort = 50, kFar = 51;

class ComWait : public SocatPair<kPort, kFar> {
  protected:
    // Sends from the far end after ms, from another thread.
    std::thread SendLater(std::string bytes, int ms) {
        return std::thread([bytes, ms] {
            Sleep(ms);
            ComTxData(kFar, reinterpret_cast<const uint8_t*>(bytes.data()), int32_t(bytes.size()));
        });
    }
    WakeEvent wake;
};

TEST_F(ComWait, AnIdleWaitSleepsItsWholeTimeInOneWakeUp) {
    const uint32_t before = LineWakeups(kPort);
    const DWORD start = GetTickCount();
    EXPECT_EQ(WaitOnLine(kPort, wake, 300), LineWait::kQuiet);  // watched all the time
    EXPECT_GE(GetTickCount() - start, 250u);  // Wine's tick count has a coarse step
    // One wake-up for the whole wait: the line is watched, not looked at
    // every 10 ms.
    EXPECT_EQ(LineWakeups(kPort) - before, 1u);
}

TEST_F(ComWait, AByteEndsTheWaitAndIsDeliveredFirstInOrder) {
    std::thread sender = SendLater("hello", 200);
    EXPECT_EQ(WaitOnLine(kPort, wake, 10000), LineWait::kBytes);
    sender.join();
    Sleep(100);  // the rest of the bytes reach the driver
    EXPECT_EQ(ComGetnRx(kPort), 5);
    EXPECT_EQ(ComGetfRx(kPort), 4096 - 5);
    EXPECT_EQ(ComRxChar(kPort), 'h');
    uint8_t rest[4] = {};
    EXPECT_EQ(ComRxData(kPort, rest, 4), 0);
    EXPECT_EQ(std::string(rest, rest + 4), "ello");
    EXPECT_EQ(ComRxChar(kPort), COM_ERR_NO_DATA);
}

TEST_F(ComWait, WaitLeftPendingStillDeliversItsByteAndAPurgeDropsIt) {
    EXPECT_EQ(WaitOnLine(kPort, wake, 50), LineWait::kQuiet);  // the watch stays pending
    const uint8_t x = 'x';
    ASSERT_EQ(ComTxData(kFar, &x, 1), 0);
    const DWORD start = GetTickCount();
    while (ComGetnRx(kPort) < 1 && GetTickCount() - start < 5000) Sleep(5);
    EXPECT_EQ(ComGetnRx(kPort), 1);
    EXPECT_EQ(WaitOnLine(kPort, wake, 1000), LineWait::kBytes);  // at once: it is there
    EXPECT_EQ(ComClearRxBuffer(kPort), 0);
    EXPECT_EQ(ComGetnRx(kPort), 0);
    EXPECT_EQ(ComRxChar(kPort), COM_ERR_NO_DATA);
    // Two bytes after the purge: nothing of the dropped one comes back.
    ASSERT_EQ(ComTxData(kFar, reinterpret_cast<const uint8_t*>("yz"), 2), 0);
    EXPECT_EQ(WaitOnLine(kPort, wake, 10000), LineWait::kBytes);
    while (ComGetnRx(kPort) < 2 && GetTickCount() - start < 10000) Sleep(5);
    EXPECT_EQ(ComRxChar(kPort), 'y');
    EXPECT_EQ(ComRxChar(kPort), 'z');
}

TEST_F(ComWait, WritesOfAnotherThreadGoOnBesideAPendingWait) {
    std::atomic<bool> waiting{true};
    std::thread waiter([&] {
        WaitOnLine(kPort, wake, 3000);
        waiting = false;
    });
    Sleep(100);
    const std::string text(1000, 'w');
    EXPECT_EQ(ComTxData(kPort, reinterpret_cast<const uint8_t*>(text.data()), 1000), 0);
    EXPECT_TRUE(waiting.load()) << "the write waited for the wait";
    const DWORD start = GetTickCount();
    while (ComGetnRx(kFar) < 1000 && GetTickCount() - start < 5000) Sleep(5);
    EXPECT_EQ(ComGetnRx(kFar), 1000);
    wake.Set();  // the worker's stop
    waiter.join();
}

TEST_F(ComWait, CloseEndsAPendingWaitAtOnce) {
    std::thread waiter([&] { WaitOnLine(kPort, wake, kWaitForever); });
    Sleep(100);
    const DWORD start = GetTickCount();
    EXPECT_EQ(ComClose(kPort), 0);
    waiter.join();
    EXPECT_LT(GetTickCount() - start, 2000u);
    // Open again: the watch of the old handle is gone, the new one works.
    wake.Clear();  // the close set it to wake the waiter
    ASSERT_EQ(ComOpen(kPort, 19200, 8, 1, 0, 0, 0, 4096, 4096), 0);
    std::thread sender = SendLater("q", 100);
    EXPECT_EQ(WaitOnLine(kPort, wake, 10000), LineWait::kBytes);
    sender.join();
    Sleep(50);
    EXPECT_EQ(ComRxChar(kPort), 'q');
}

TEST(FineTimer, HeldOnlyAroundWaitsShorterThanTheTick) {
    EXPECT_EQ(FineTimer::Holders(), 0);
    {
        FineTimer longWait(100), forever(kWaitForever), look(0);
        EXPECT_EQ(FineTimer::Holders(), 0);
        FineTimer a(10), b(1);
        EXPECT_EQ(FineTimer::Holders(), 2);
    }
    EXPECT_EQ(FineTimer::Holders(), 0);
}

}  // namespace
}  // namespace dirir::test
