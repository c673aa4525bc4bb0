// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "common/platform.h"

#include <gtest/gtest.h>

#include <cstring>

#include "DIRir32.h"

namespace dirir {
namespace {

TEST(Platform, ZeroFilledHeapBlocks) {
    auto* block = static_cast<unsigned char*>(HeapAllocBlock(4096, true));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(block[i], 0);
    HeapFreeBlock(block);
}

TEST(Platform, ManualResetEventStaysSet) {
    ManualResetEvent event;
    EXPECT_FALSE(event.Wait(1));
    event.Set();
    EXPECT_TRUE(event.Wait(0));
    // Waiting does not use up the signal; only Reset clears it.
    EXPECT_TRUE(event.Wait(1000));
    event.Reset();
    EXPECT_FALSE(event.IsSet());
}

TEST(Platform, RecursiveLockCanBeTakenAgainByItsHolder) {
    RecursiveLock lock;
    LockGuard outer(lock);
    // A lock that is not recursive would hang here, so reaching SUCCEED is the check.
    LockGuard inner(lock);
    SUCCEED();
}

// Workers wait on the event of their port; the events outlive every worker.
ManualResetEvent gStop[2];
// Atomic because workers write it while the test reads it; -1 means none has run yet.
std::atomic<int32_t> gSeenPort{-1};
void WaitForStop(int32_t port) {
    gSeenPort = port;
    gStop[port].Wait(60000);
}

TEST(Platform, WorkerGetsItsPortAndIsJoinedOrLeftRunning) {
    {
        WorkerThread worker;
        ASSERT_TRUE(worker.Start(WaitForStop, 1));
        EXPECT_TRUE(worker.SetNormalPriority());
        // The worker is still in its 60 second wait, so Join gives up after 20 ms. The object then
        // no longer counts it as running, though the thread lives on.
        EXPECT_FALSE(worker.Join(20));  // still running: left alone, not killed
        EXPECT_FALSE(worker.Running());
    }
    // Frees the thread left behind, then waits until it has stored its port; a late 1 could
    // overwrite the 0 checked below.
    gStop[1].Set();
    while (gSeenPort != 1) SleepMs(1);

    gStop[0].Set();
    WorkerThread worker;
    ASSERT_TRUE(worker.Start(WaitForStop, 0));
    EXPECT_TRUE(worker.Join(5000));
    EXPECT_EQ(gSeenPort, 0);
}

TEST(Platform, ThreadStartFailureCanBeInjected) {
    fault::FailThreadStart(true);
    WorkerThread worker;
    EXPECT_FALSE(worker.Start(WaitForStop, 1));
    fault::FailThreadStart(false);
}

TEST(Platform, TickCountAdvancesAndSleepWaitsAtLeastAsLong) {
#ifdef _WIN32
    // GetTickCount moves in steps of the system timer (about 16 ms on Windows,
    // 11-17 ms seen under Wine), so a reading can lag the time slept by a step.
    constexpr int32_t kClockStep = 16;
#else
    constexpr int32_t kClockStep = 0;
#endif
    uint32_t before = TickCount();
    SleepMs(20);
    // Subtracting as unsigned stays right when the counter wraps: from 0xFFFFFFF6 to 0x0000000A
    // gives 20.
    EXPECT_GE(int32_t(TickCount() - before), 20 - kClockStep);
}

LocalTime FixedTime() {
    return LocalTime{2024, 2, 29, 23, 59, 58};
}

TEST(Platform, LocalTimeCanBeInjected) {
    SetLocalTimeSource(FixedTime);
    LocalTime t = GetLocalTimeNow();
    EXPECT_EQ(t.year, 2024);
    EXPECT_EQ(t.second, 58);
    SetLocalTimeSource(nullptr);
    EXPECT_GE(GetLocalTimeNow().year, 2020);
}

TEST(Version, WritesExactlyFourteenBytes) {
    char buffer[20];
    std::memset(buffer, 'x', sizeof buffer);
    // 13 characters and the terminator make 14, so buffer[14] must keep its 'x'.
    EXPECT_EQ(QVComVersion(buffer), 14);
    EXPECT_STREQ(buffer, "DIRir32 v2.36");
    EXPECT_EQ(buffer[14], 'x');
    EXPECT_EQ(QVComVersion(nullptr), -17);
}

}  // namespace
}  // namespace dirir
