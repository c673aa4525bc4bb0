// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "common/tick_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace dirir {
namespace {

// Callbacks record (slot argument) in the order they ran.
std::vector<int32_t> calls;
void Record(int32_t argument) {
    calls.push_back(argument);
}

class TickSlots : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(TickUseCount(), 0);
        TickReset();
        calls.clear();
    }
    void TearDown() override {
        TickReset();
        while (TickUseCount() > 0) TickRelease();
    }
};

TEST_F(TickSlots, NinthClaimFindsNoSlot) {
    for (int32_t i = 1; i <= 8; ++i) EXPECT_EQ(TickClaimSlot(Record, i, 1, 1), i);
    EXPECT_EQ(TickClaimSlot(Record, 9, 1, 1), 0);
    TickProc();
    EXPECT_EQ(calls, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(TickSlots, FreedSlotIsTheNextClaimed) {
    ASSERT_EQ(TickClaimSlot(Record, 1, 1, 1), 1);
    ASSERT_EQ(TickClaimSlot(Record, 2, 1, 1), 2);
    ASSERT_EQ(TickClaimSlot(Record, 3, 1, 1), 3);
    TickFreeSlot(2);
    TickFreeSlot(0);  // outside 1..8: nothing
    TickFreeSlot(9);
    TickProc();
    EXPECT_EQ(calls, (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(TickClaimSlot(Record, 22, 1, 1), 2);
}

TEST_F(TickSlots, CountdownAndReloadDivideTheBeat) {
    struct Case {
        int32_t countdown, reload;
        std::vector<int32_t> callsAtTicks;  // ticks 1..9 on which the callback runs
    };
    const Case cases[] = {
        {3, 0, {3}},  // once, on the third tick; the slot stays taken
        {0, 1, {}},   // idle: never called
        {1, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {2, 3, {2, 5, 8}},
    };
    for (const Case& c : cases) {
        TickReset();
        ASSERT_EQ(TickClaimSlot(Record, 0, c.countdown, c.reload), 1);
        std::vector<int32_t> ticks;
        for (int32_t tick = 1; tick <= 9; ++tick) {
            calls.clear();
            TickProc();
            if (!calls.empty()) ticks.push_back(tick);
        }
        EXPECT_EQ(ticks, c.callsAtTicks) << "countdown " << c.countdown << " reload " << c.reload;
        EXPECT_NE(TickSlotAt(1).callback, nullptr);
        EXPECT_EQ(TickClaimSlot(Record, 0, 1, 1), 2);
    }
}

TEST_F(TickSlots, ResetEmptiesSlotsButKeepsTheUseCount) {
    LockGuard noBeat(TickLock());
    ASSERT_EQ(TickAcquire(), 1);
    ASSERT_EQ(TickClaimSlot(Record, 1, 1, 1), 1);
    TickReset();
    EXPECT_EQ(TickSlotAt(1).callback, nullptr);
    EXPECT_EQ(TickUseCount(), 1);
    EXPECT_NE(TickTimerId(), 0);
    EXPECT_EQ(TickRelease(), 1);
}

// Slot 2 stops itself and the last use of the beat; slot 3, once, frees
// slot 1 and claims three slots: 1 and 2 (lower than the walk: served from
// the next tick on) and 5 (higher: served in this tick).
void StopSelf(int32_t argument) {
    calls.push_back(argument);
    TickFreeSlot(2);
    TickRelease();
}
bool claimedOthers = false;
void ClaimOthers(int32_t argument) {
    calls.push_back(argument);
    if (claimedOthers) return;
    claimedOthers = true;
    TickFreeSlot(1);
    EXPECT_EQ(TickClaimSlot(Record, 10, 1, 1), 1);
    EXPECT_EQ(TickClaimSlot(Record, 20, 1, 1), 2);
    EXPECT_EQ(TickClaimSlot(Record, 50, 1, 1), 5);
}

TEST_F(TickSlots, CallbacksMayFreeClaimAndReleaseDuringATick) {
    LockGuard noBeat(TickLock());  // only the ticks this test runs
    claimedOthers = false;
    ASSERT_EQ(TickAcquire(), 1);
    ASSERT_EQ(TickClaimSlot(Record, 1, 1, 1), 1);
    ASSERT_EQ(TickClaimSlot(StopSelf, 2, 1, 1), 2);
    ASSERT_EQ(TickClaimSlot(ClaimOthers, 3, 1, 1), 3);
    ASSERT_EQ(TickClaimSlot(Record, 4, 1, 1), 4);
    TickProc();
    EXPECT_EQ(calls, (std::vector<int32_t>{1, 2, 3, 4, 50}));
    EXPECT_EQ(TickUseCount(), 0);
    EXPECT_EQ(TickTimerId(), 0);
    calls.clear();
    TickProc();
    EXPECT_EQ(calls, (std::vector<int32_t>{10, 20, 3, 4, 50}));
}

TEST_F(TickSlots, ClaimDuringATickIsServedWhenHigher) {
    static auto claimHigher = [](int32_t argument) {
        calls.push_back(argument);
        if (argument == 1) {
            TickFreeSlot(1);
            EXPECT_EQ(TickClaimSlot(Record, 3, 1, 1), 1);  // lower than the walk: next tick
            EXPECT_EQ(TickClaimSlot(Record, 4, 1, 1), 3);  // higher: this tick
        }
    };
    ASSERT_EQ(TickClaimSlot(claimHigher, 1, 1, 1), 1);
    ASSERT_EQ(TickClaimSlot(Record, 2, 1, 1), 2);
    TickProc();
    EXPECT_EQ(calls, (std::vector<int32_t>{1, 2, 4}));
}

TEST_F(TickSlots, TwoUsersShareOneBeat) {
    EXPECT_EQ(TickRelease(), 1);  // without an acquire: nothing changes
    EXPECT_EQ(TickUseCount(), 0);
    ASSERT_EQ(TickAcquire(), 1);
    uint16_t id = TickTimerId();
    EXPECT_NE(id, 0);
    ASSERT_EQ(TickAcquire(), 1);
    EXPECT_EQ(TickTimerId(), id);  // the second only counts
    EXPECT_EQ(TickUseCount(), 2);
    EXPECT_EQ(TickRelease(), 1);
    EXPECT_EQ(TickTimerId(), id);  // still running
    EXPECT_EQ(TickRelease(), 1);
    EXPECT_EQ(TickTimerId(), 0);
    EXPECT_EQ(TickUseCount(), 0);
}

TEST_F(TickSlots, BeatThatCannotStartLeavesTheUseCountAtZero) {
    fault::FailThreadStart(true);
    EXPECT_EQ(TickAcquire(), 0);
    fault::FailThreadStart(false);
    EXPECT_EQ(TickUseCount(), 0);
    EXPECT_EQ(TickTimerId(), 0);
    EXPECT_EQ(TickAcquire(), 1);  // a later acquire tries again
    EXPECT_EQ(TickRelease(), 1);
}

// Polls until the condition holds; the limit is only a backstop for a loaded
// machine (sanitizers, parallel suites), never the behaviour under test.
template <typename Condition>
void WaitFor(Condition done, uint32_t limitMs = 30000) {
    uint32_t start = TickCount();
    while (!done() && TickCount() - start < limitMs) SleepMs(5);
}

// The real beat: callbacks run on the tick thread, in slot order, under the
// tick lock; they can stop the beat from inside without the thread joining
// itself.
std::mutex beatMutex;
std::vector<std::pair<int32_t, uint32_t>> beats;  // (argument, time)
std::atomic<int> beatCount{0};
void Beat(int32_t argument) {
    {
        std::lock_guard<std::mutex> guard(beatMutex);
        beats.emplace_back(argument, TickCount());
    }
    ++beatCount;
}
void BeatThenStop(int32_t argument) {
    Beat(argument);
    if (beatCount >= 6) {
        TickFreeSlot(1);
        TickRelease();
    }
}

TEST_F(TickSlots, BeatRunsSlotsInOrderAndStopsFromACallback) {
    beats.clear();
    beatCount = 0;
    ASSERT_EQ(TickAcquire(), 1);
    ASSERT_EQ(TickClaimSlot(BeatThenStop, 1, 1, 1), 1);
    ASSERT_EQ(TickClaimSlot(Beat, 2, 1, 1), 2);
    WaitFor([] { return TickUseCount() == 0; });
    ASSERT_EQ(TickUseCount(), 0);
    SleepMs(150);     // a stopped beat serves no more ticks
    TickFreeSlot(2);  // not under beatMutex: the beat takes the tick lock first
    std::lock_guard<std::mutex> guard(beatMutex);
    ASSERT_EQ(beats.size(), 8u);  // slot 2 is still served in the last tick
    for (size_t i = 0; i < beats.size(); ++i) EXPECT_EQ(beats[i].first, int32_t(i % 2 + 1));
}

// Beat 1 overruns by several periods, beat 3 by most of one; each beat is
// recorded as it ends.
void Stall(int32_t argument) {
    int beat = beatCount + 1;
    if (beat == 1) SleepMs(230);
    if (beat == 3) SleepMs(40);
    Beat(argument);
}

TEST_F(TickSlots, LateOrMissedBeatsAreNotCaughtUp) {
    beats.clear();
    beatCount = 0;
    ASSERT_EQ(TickClaimSlot(Stall, 1, 1, 1), 1);
    ASSERT_EQ(TickAcquire(), 1);
    WaitFor([] { return beatCount >= 5; });
    TickRelease();
    std::lock_guard<std::mutex> guard(beatMutex);
    ASSERT_GE(beats.size(), 5u);
    // After the stall the beat goes on at its pace: no burst of the four beats
    // that were missed. A late beat (a loaded machine) may bring the next one
    // closer, but never nearer than half a period.
    for (size_t i = 1; i < beats.size(); ++i)
        EXPECT_GE(int32_t(beats[i].second - beats[i - 1].second), int32_t(kTickPeriodMs / 2))
            << "beat " << i;
}

TEST_F(TickSlots, ReacquiredBeatNeverRunsTwoTicksAtOnce) {
    static std::atomic<int> inside{0};
    static std::atomic<int> overlaps{0};
    static auto guarded = [](int32_t) {
        if (inside.fetch_add(1) != 0) ++overlaps;
        SleepMs(1);
        --inside;
    };
    ASSERT_EQ(TickClaimSlot(guarded, 1, 1, 1), 1);
    for (int round = 0; round < 10; ++round) {
        ASSERT_EQ(TickAcquire(), 1);
        SleepMs(round % 3 == 0 ? 60 : 5);
        EXPECT_EQ(TickRelease(), 1);
    }
    SleepMs(120);
    EXPECT_EQ(overlaps, 0);
}

}  // namespace
}  // namespace dirir

namespace dirir {
namespace {

// A callback that asks to run again at once, a few times; the other slot
// runs on the beat only.
std::atomic<int> soonCalls{0};
std::atomic<int> beatOnlyCalls{0};
void Soon(int32_t slot) {
    if (++soonCalls < 20) TickRunSoon(slot);
}
void BeatOnly(int32_t) {
    ++beatOnlyCalls;
}

TEST_F(TickSlots, RunSoonCallsOnlyThatSlotBetweenBeats) {
    soonCalls = 0;
    beatOnlyCalls = 0;
    ASSERT_EQ(TickAcquire(), 1);
    ASSERT_EQ(TickClaimSlot(BeatOnly, 0, 1, 1), 1);
    ASSERT_EQ(TickClaimSlot(Soon, 2, 1, 1), 2);
    {
        LockGuard guard(TickLock());
        TickRunSoon(2);
    }
    // Twenty calls of slot 2 in a row need no twenty beats; slot 1 only
    // ever runs on the beat, so it has not seen that many.
    for (int i = 0; i < 400 && soonCalls < 20; ++i) SleepMs(5);
    EXPECT_EQ(soonCalls, 20);
    EXPECT_LT(beatOnlyCalls, 20);
    // A freed slot's request is withdrawn: nothing calls it any more.
    {
        LockGuard guard(TickLock());
        TickRunSoon(2);
        TickFreeSlot(2);
    }
    const int after = soonCalls;
    SleepMs(120);
    EXPECT_EQ(soonCalls, after);
    TickFreeSlot(1);
    TickRelease();
}

}  // namespace
}  // namespace dirir
