// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Time-outs and the poll interval by elapsed time, under a fake clock: the
// test hands each worker pass the time since the one before, in patterns of
// its own, with bytes arriving in between or not. A time-out of n cycles
// fires at the first pass that finds n x 10 ms gone since it was armed, the
// poll tick at the first pass a whole interval after the one before.
#include <numeric>

#include "engine_fixture.h"

namespace dirir::test {
namespace {

struct Pattern {
    const char* name;
    std::vector<uint32_t> steps;  // repeated: ms from one pass to the next
    bool noise;                   // a stray byte arrives before every pass
};

void PrintTo(const Pattern& p, std::ostream* os) {
    *os << p.name;
}

const Pattern kPatterns[] = {
    {"cycles", {10}, false},     {"bytes_every_3ms", {3}, true},    {"uneven", {1, 9, 4}, true},
    {"late_passes", {7}, false}, {"one_long_sleep", {1500}, false}, {"sub_cycle", {1}, false},
};

class ElapsedTime : public EngineTest, public ::testing::WithParamInterface<Pattern> {
  protected:
    // Passes in the pattern until done() holds; the fake time at that pass.
    template <typename Done>
    uint32_t RunUntil(Done done, uint32_t limitMs = 10000) {
        const Pattern& p = GetParam();
        for (size_t i = 0; now_ <= limitMs; ++i) {
            const uint32_t step = p.steps[i % p.steps.size()];
            now_ += step;
            if (p.noise) line_.Feed({0x55});
            NetmWorkerPass(M(), step);
            if (done()) return now_;
        }
        return 0;
    }
    // The first pass time of the pattern at or after t.
    uint32_t FirstPassFrom(uint32_t t) const {
        const Pattern& p = GetParam();
        uint32_t at = 0;
        for (size_t i = 0; at < t; ++i) at += p.steps[i % p.steps.size()];
        return at;
    }
    uint32_t now_ = 0;
};

TEST_P(ElapsedTime, AckWaitFiresAfterItsLengthWhateverThePasses) {
    ASSERT_EQ(Submit(4, kKindMessage, Text("hi")), 0);
    ASSERT_EQ(line_.TakeFrames().size(), 1u);
    // Armed from the host: the worker's next pass is due at once and starts
    // the count; from then on it may sleep the whole wait.
    EXPECT_EQ(NetmNextPassMs(M()), 0u);
    NetmWorkerPass(M(), 0);
    EXPECT_EQ(NetmNextPassMs(M()), 1500u);
    const uint32_t fired = RunUntil([&] { return M().attempts == 2; });
    EXPECT_EQ(fired, FirstPassFrom(1500));
    EXPECT_EQ(Term(4).lastAttempt, NETM_NO_ACK);
}

TEST_P(ElapsedTime, AnswerGapCountsFromTheLastByte) {
    ASSERT_EQ(Submit(2, kKindStatus), 0);
    NetmWorkerPass(M(), 0);
    line_.Feed({0x01, 0x02});  // start and address: the gap is armed
    NetmWorkerPass(M(), 0);
    ASSERT_EQ(State(), NetmEngineStateId::kAnswerKind);
    // Noise bytes here belong to the answer and each restarts the gap, so
    // only a quiet pattern shows the gap's length.
    if (GetParam().noise) GTEST_SKIP();
    const uint32_t fired = RunUntil([&] { return M().attempts == 2; });
    EXPECT_EQ(fired, FirstPassFrom(1500));
    EXPECT_EQ(Term(2).lastAttempt, NETM_NO_ANSWER);
}

TEST_P(ElapsedTime, PollTicksKeepTheirIntervalWhateverThePasses) {
    // A pass more than an interval late drops the missed ticks (they are not
    // made up in a burst): that pattern is not one of this test's.
    for (uint32_t step : GetParam().steps)
        if (step > 50) GTEST_SKIP();
    ASSERT_EQ(QVnetmPollTerm(kPort, 1, 1), 0);
    ASSERT_EQ(QVnetmPollStart(kPort, 5), 0);
    EXPECT_EQ(NetmNextPassMs(M()), 0u);
    NetmWorkerPass(M(), 0);
    EXPECT_EQ(NetmNextPassMs(M()), 50u);
    // Each poll is answered at once, so the line is free for the next tick.
    std::vector<uint32_t> ticks;
    RunUntil([&] {
        if (line_.TakeFrames().empty()) return false;
        ticks.push_back(now_);
        line_.Feed(PollValueAnswer(1, 7));
        return ticks.size() == 6;
    });
    ASSERT_EQ(ticks.size(), 6u);
    // A late tick does not push the later ones back.
    for (size_t k = 0; k < ticks.size(); ++k)
        EXPECT_EQ(ticks[k], FirstPassFrom(50 * uint32_t(k + 1))) << "tick " << k + 1;
}

INSTANTIATE_TEST_SUITE_P(Patterns, ElapsedTime, ::testing::ValuesIn(kPatterns),
                         [](const auto& info) { return std::string(info.param.name); });

// Nothing armed: the worker has no deadline and sleeps until woken.
TEST_F(EngineTest, NothingArmedMeansNoDeadline) {
    EXPECT_EQ(NetmNextPassMs(M()), kWaitForever);
    ASSERT_EQ(QVnetmPollStart(kPort, 3), 0);
    NetmWorkerPass(M(), 0);
    EXPECT_EQ(NetmNextPassMs(M()), 30u);
    ASSERT_EQ(QVnetmPollStop(kPort), 0);
    EXPECT_EQ(NetmNextPassMs(M()), kWaitForever);
    ASSERT_EQ(Submit(3, kKindAttention), 0);
    NetmWorkerPass(M(), 0);
    Feed({0x06});
    EXPECT_EQ(Status(), kLinkDone);
    EXPECT_EQ(NetmNextPassMs(M()), kWaitForever);
}

// A pass takes a bounded number of bytes: a flood is taken in slices, and the
// time-out still fires in its time between them.
TEST_F(EngineTest, APassTakesABoundedNumberOfBytes) {
    ASSERT_EQ(Submit(5, kKindMessage, Text("x")), 0);
    NetmWorkerPass(M(), 0);
    // A read that is not full took everything there was.
    line_.Feed(Bytes(3 * kNetmBytesPerPass - 100, 0x55));
    EXPECT_TRUE(NetmWorkerPass(M(), 700));
    EXPECT_EQ(line_.Unread(), 2u * kNetmBytesPerPass - 100);
    EXPECT_TRUE(NetmWorkerPass(M(), 800));
    EXPECT_EQ(M().attempts, 2);  // 1.5 s gone: the ack wait ran out in the flood
    EXPECT_FALSE(NetmWorkerPass(M(), 0));
    EXPECT_EQ(line_.Unread(), 0u);
}

}  // namespace
}  // namespace dirir::test
