// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The radio timers count cycles of elapsed time on the link's clock: how
// often the worker passes (and whether bytes keep it busy) neither stretches
// nor shortens them, and a link with nothing armed needs no pass at all.
#include <gtest/gtest.h>

#include "radio_fixture.h"

namespace dirir::test {
namespace {

// Ways the worker may happen to wake up: the times of its passes, in ms
// after the timer was armed, all before `until`.
struct WakePattern {
    const char* name;
    std::vector<uint32_t> (*times)(uint32_t until);
    bool noise;  // a stray byte (outside any frame) before every pass
};

const WakePattern kPatterns[] = {
    {"one pass per radio cycle",
     [](uint32_t until) {
         std::vector<uint32_t> t;
         for (uint32_t ms = kRadioCycleMs; ms < until; ms += kRadioCycleMs) t.push_back(ms);
         return t;
     },
     false},
    {"bytes every 3 ms",
     [](uint32_t until) {
         std::vector<uint32_t> t;
         for (uint32_t ms = 3; ms < until; ms += 3) t.push_back(ms);
         return t;
     },
     true},
    {"irregular",
     [](uint32_t until) {
         std::vector<uint32_t> t;
         uint32_t step = 1;
         for (uint32_t ms = 1; ms < until; ms += step) {
             t.push_back(ms);
             step = step * 7 % 97 + 1;
         }
         return t;
     },
     false},
    {"no pass in between", [](uint32_t) { return std::vector<uint32_t>{}; }, false},
};

struct TimedLink : LinkOnFakePort {
    TimedLink() : armedAt(port.Now()) {}
    // A pass of the worker `ms` after armedAt.
    bool PassAt(uint32_t ms, bool noise = false) {
        port.Advance(ms - (port.Now() - armedAt));
        if (noise) port.FeedText("\r");
        return RadioPass(*link, &deadline);
    }
    void PassesBefore(const WakePattern& pattern, uint32_t until) {
        for (uint32_t ms : pattern.times(until)) PassAt(ms, pattern.noise);
    }
    uint32_t armedAt;
    uint32_t deadline = 0;
};

TEST(RadioTimers, ReplyTimerRunsOutAfterAHundredCyclesWhateverTheWakeUps) {
    for (const WakePattern& pattern : kPatterns) {
        TimedLink f;
        f.Queue(kKindGetConfig, "VP\r");
        f.Receive(AckFrame('A', 0));  // only the reply is awaited
        f.PassAt(0);
        f.PassesBefore(pattern, 4000);
        f.PassAt(3999);
        EXPECT_EQ(f.link->commandStatus, kStatusPending) << pattern.name;
        f.PassAt(4000);
        EXPECT_EQ(f.link->commandStatus, -1) << pattern.name;
    }
}

TEST(RadioTimers, AckTimerRunsOutAfterAHundredCyclesWhateverTheWakeUps) {
    for (const WakePattern& pattern : kPatterns) {
        TimedLink f;
        f.Queue(kKindVersion, "RV\r");
        f.PassesBefore(pattern, 4000);
        f.PassAt(3999);
        EXPECT_EQ(f.port.Writes().size(), 1u) << pattern.name;
        f.PassAt(4000);
        EXPECT_EQ(f.port.Writes().size(), 2u) << pattern.name;  // sent again
        EXPECT_EQ(f.link->transmissions, 2) << pattern.name;
    }
}

TEST(RadioTimers, ReceiveTimerDropsAFrameAfterTwentyCyclesWhateverTheWakeUps) {
    std::string frame = DataFrame(1, "EV 1,2");
    for (uint32_t pause : {799u, 800u}) {
        for (const WakePattern& pattern : kPatterns) {
            if (pattern.noise) continue;  // a byte inside a frame is part of it
            TimedLink f;
            f.port.FeedText(frame.substr(0, 9));
            f.PassAt(0);
            f.PassesBefore(pattern, pause);
            f.PassAt(pause);
            f.port.FeedText(frame.substr(9));  // bytes of a later pass
            f.PassAt(pause);
            bool delivered = RingCount(f.link->receiveBuffer) == 1;
            EXPECT_EQ(delivered, pause < 800) << pattern.name << ", pause " << pause;
        }
    }
}

TEST(RadioTimers, PassTellsWhenTheNextTimerIsDue) {
    TimedLink f;
    EXPECT_FALSE(f.PassAt(0));  // nothing armed: no wake-up wanted
    f.Queue(kKindVersion, "RV\r");
    ASSERT_TRUE(f.PassAt(10));
    EXPECT_EQ(f.deadline - f.armedAt, 4000u);  // ack, reply, after-send: armed at 0
    f.port.FeedText("MD");
    ASSERT_TRUE(f.PassAt(100));
    EXPECT_EQ(f.deadline - f.armedAt, 900u);   // a frame coming in
    f.port.FeedText("\r" + AckFrame('A', 0));  // that one broken off, then the ack
    ASSERT_TRUE(f.PassAt(200));
    EXPECT_EQ(f.deadline - f.armedAt, 1000u);  // re-armed by the ack's bytes
    ASSERT_TRUE(f.PassAt(1000));
    EXPECT_EQ(f.deadline - f.armedAt, 4000u);  // the reply timer alone
    f.port.FeedText(DataFrame(1, "RV 1.0"));
    ASSERT_TRUE(f.PassAt(1100));
    EXPECT_EQ(f.link->commandStatus, kKindVersion);
    EXPECT_EQ(f.deadline - f.armedAt, 1900u);
    EXPECT_FALSE(f.PassAt(1900)) << "nothing left armed";
}

TEST(RadioTimers, AnswersAreTakenInThePassThatBringsThem) {
    TimedLink f;
    f.Queue(kKindVersion, "RV\r");
    f.Queue(kKindGetConfig, "VP\r");
    f.port.FeedText(AckFrame('A', 0));
    f.PassAt(1);  // no cycle boundary needed
    auto writes = f.port.Writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[1].substr(0, 4), "MD01");
    f.port.FeedText(AckFrame('N', 1));
    f.PassAt(2);
    EXPECT_EQ(f.port.Writes().size(), 3u);  // resent at once
}

TEST(RadioTimers, RefusedResendOfANegativeAckIsRetriedOncePerCycle) {
    TimedLink f;
    f.Queue(kKindVersion, "RV\r");
    f.port.SetWriteResult(-20);
    f.port.FeedText(AckFrame('N', 0));
    f.PassAt(5);
    EXPECT_EQ(f.port.WriteAttempts(), 2);
    EXPECT_EQ(f.deadline - f.armedAt, 45u);
    for (uint32_t ms = 8; ms < 45; ms += 3) f.PassAt(ms, true);
    EXPECT_EQ(f.port.WriteAttempts(), 2) << "stray bytes do not hurry the retry";
    f.PassAt(45);
    EXPECT_EQ(f.port.WriteAttempts(), 3);
    f.port.SetWriteResult(0);
    f.PassAt(85);
    EXPECT_EQ(f.port.Writes().size(), 2u);
    EXPECT_EQ(f.link->ackOutcome, 0);
    EXPECT_EQ(f.link->ackTimer.Deadline() - f.armedAt, 85u + 4000u);  // the new try's
}

}  // namespace
}  // namespace dirir::test
