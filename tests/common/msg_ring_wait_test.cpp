// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Sleeping until a message is committed: at once when one is there, on the
// commit from another thread, on the owner's wake once it has ended, and
// never in between (an idle waiter does not come out of its sleep).
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "common/msg_ring.h"

namespace dirir {
namespace {

struct RingDeleter {
    void operator()(MsgRing* ring) const { RingDestroy(ring); }
};
using RingPtr = std::unique_ptr<MsgRing, RingDeleter>;

void Commit(MsgRing* ring) {
    ASSERT_EQ(RingBeginWrite(ring), 1);
    ASSERT_EQ(RingPut(ring, 0x41), 1);
    RingCommitWrite(ring);
}

void UntilWaiting(MsgRing* ring, int n) {
    while (ring->waiters.load() < n) std::this_thread::yield();
}

class RingWait : public ::testing::Test {
  protected:
    RingPtr ring{RingCreate(64)};
    std::atomic<bool> ended{false};
    int Wait(uint32_t ms) {
        return RingWaitMessage(ring.get(), ms, [this] { return ended.load(); });
    }
    std::vector<std::future<int>> Waiters(int n) {
        std::vector<std::future<int>> waiters;
        for (int i = 0; i < n; ++i)
            waiters.push_back(
                std::async(std::launch::async, [this] { return Wait(kWaitForever); }));
        UntilWaiting(ring.get(), n);
        return waiters;
    }
};

TEST_F(RingWait, AnIdleWaitEndsAfterItsLimitWithoutWaking) {
    EXPECT_EQ(Wait(0), 0);
    EXPECT_EQ(Wait(150), 0);
    EXPECT_EQ(ring->waiterWakeUps.load(), 0u);
    EXPECT_EQ(ring->waiters.load(), 0);
}

TEST_F(RingWait, AMessageAlreadyThereReturnsAtOnceAndStays) {
    Commit(ring.get());
    EXPECT_EQ(Wait(0), 1);
    EXPECT_EQ(Wait(kWaitForever), 1);
    EXPECT_EQ(RingCount(ring.get()), 1);
}

TEST_F(RingWait, ACommitWakesEveryWaiterOnce) {
    auto waiters = Waiters(3);
    Commit(ring.get());
    for (auto& w : waiters) EXPECT_EQ(w.get(), 1);
    EXPECT_LE(ring->waiterWakeUps.load(), 3u);
}

// An open write is not a message; a write that is abandoned wakes nobody.
TEST_F(RingWait, AnUncommittedWriteIsNoMessage) {
    ASSERT_EQ(RingBeginWrite(ring.get()), 1);
    ASSERT_EQ(RingPut(ring.get(), 1), 1);
    EXPECT_EQ(Wait(50), 0);
    RingClear(ring.get());
    RingCommitWrite(ring.get());  // dead after the clear: no message
    EXPECT_EQ(Wait(0), 0);
}

TEST_F(RingWait, TheOwnersWakeEndsEveryWait) {
    auto waiters = Waiters(3);
    RingWakeWaiters(ring.get());  // not ended yet: they sleep on
    ended = true;
    RingWakeWaiters(ring.get());
    for (auto& w : waiters) EXPECT_EQ(w.get(), -1);
    EXPECT_EQ(Wait(kWaitForever), -1);
}

}  // namespace
}  // namespace dirir
