// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The worker of an open link, on a fake port whose clock moves only when the
// test says: it takes answers as their bytes arrive, wakes for a due timer,
// and sleeps for good once nothing is armed.
#include <gtest/gtest.h>

#include <algorithm>

#include "radio_fixture.h"

namespace dirir::test {
namespace {

// Limit for waits whose time-out is not the behaviour under test.
constexpr int kPatientMs = 30000;

template <typename Done>
bool Eventually(Done done) {
    for (int waited = 0; waited < kPatientMs; waited += 2) {
        if (done()) return true;
        SleepMs(2);
    }
    return done();
}

class RadioWorkerOnFakeClock : public ::testing::Test {
  protected:
    void SetUp() override {
        SetLineForLinks(&port);
        port.SetResponder([this](FakeLine& p, const std::string& w) { answers(p, w); });
        ASSERT_EQ(RFnetOpen(kPort, 19200, 1024, 1024, 3), 0);
        link = FindLink(kPort);
        // The version query leaves the send buffer with its acknowledgement.
        ASSERT_TRUE(Eventually([] { return RFnetTxBufCount(kPort) == 0; }));
    }
    void TearDown() override {
        RFnetClose(kPort);
        SetLineForLinks(nullptr);
    }

    static constexpr int32_t kPort = 251;
    FakeLine port{FakeLine::Clock::kManual};
    ScriptedAnswers answers;
    RFnetState* link = nullptr;
};

TEST_F(RadioWorkerOnFakeClock, RepliesAreTakenWithoutWaitingForACycle) {
    // Opening needed the version reply already; the clock has not moved.
    answers.replies["VP\r"] = "VP NetId=4";
    ASSERT_EQ(RFnetGetConfig(kPort), 0);
    EXPECT_EQ(RFnetWaitResult(kPort), kKindGetConfig);
    ASSERT_TRUE(Eventually([] { return RFnetTxBufCount(kPort) == 0; }));
}

TEST_F(RadioWorkerOnFakeClock, IdleLinkWakesForItsLastTimerThenNotAtAll) {
    // Left armed: the receive timer, from the reply's bytes.
    ASSERT_TRUE(Eventually([&] { return !link->ackTimer.Running(); }));
    EXPECT_FALSE(link->replyTimer.Running());
    ASSERT_TRUE(link->receiveTimer.Running());
    uint32_t before = link->wakeUps;
    port.Advance(kByteCycles * kRadioCycleMs);
    ASSERT_TRUE(Eventually([&] { return !link->receiveTimer.Running(); }));
    ASSERT_TRUE(Eventually([&] { return link->wakeUps == before + 1; }));
    port.Advance(3600 * 1000);  // an hour of nothing
    SleepMs(100);
    EXPECT_EQ(link->wakeUps, before + 1);
    // A command queued wakes it (the kick), and its timers bring it back.
    uint32_t kicked = link->wakeUps;
    answers.replies["VR 0\r"] = "VR 0,1";
    ASSERT_EQ(RFnetGetRadioConfig(kPort, 0), 0);
    EXPECT_EQ(RFnetWaitResult(kPort), kKindGetRadio);
    EXPECT_GT(link->wakeUps, kicked);
}

// A line that never runs dry once flooding: noise outside any frame.
class FloodingPort : public FakeLine {
  public:
    int32_t ReadWaiting(int32_t port, uint8_t* buffer, uint32_t n) override {
        if (!flooding_) return FakeLine::ReadWaiting(port, buffer, n);
        std::fill_n(buffer, n, uint8_t{'x'});
        taken_ += n;
        return static_cast<int32_t>(n);
    }
    LineWait Wait(int32_t port, const WakeEvent& wake, uint32_t milliseconds) override {
        return flooding_ ? LineWait::kBytes : FakeLine::Wait(port, wake, milliseconds);
    }
    void Flood() {
        flooding_ = true;
        Poke();
    }
    uint64_t Taken() const { return taken_; }

  private:
    std::atomic<bool> flooding_{false};
    std::atomic<uint64_t> taken_{0};
};

TEST(RadioWorkerFlood, APassTakesABoundedNumberOfBytes) {
    FloodingPort port;
    RFnetState* link = CreateLinkRecord(0, 19200, 256, 256, 3, &port);
    ASSERT_NE(link, nullptr);
    port.Flood();
    RadioPass(*link, nullptr);
    EXPECT_GT(port.Taken(), 0u);
    EXPECT_LE(port.Taken(), 65536u);  // and then it looks at its stop event
    DestroyLinkRecord(link);
}

TEST(RadioWorkerFlood, CloseEndsTheWorkerOfAFloodedLink) {
    constexpr int32_t kPort = 252;
    FloodingPort port;
    ScriptedAnswers answers;
    port.SetResponder([&](FakeLine& p, const std::string& w) { answers(p, w); });
    SetLineForLinks(&port);
    ASSERT_EQ(RFnetOpen(kPort, 19200, 1024, 1024, 3), 0);
    port.Flood();
    ASSERT_TRUE(Eventually([&] { return port.Taken() > 65536; }));
    EXPECT_EQ(RFnetClose(kPort), 0);
    SetLineForLinks(nullptr);
    uint64_t taken = port.Taken();
    SleepMs(50);
    EXPECT_EQ(port.Taken(), taken) << "the worker still reads";
}

// A port whose line cannot be watched: every wait ends at once with nothing.
class UnwatchablePort : public FakeLine {
  public:
    LineWait Wait(int32_t, const WakeEvent&, uint32_t) override { return LineWait::kTimedOut; }
};

TEST(RadioWorkerUnwatchableLine, KeepsTheFortyMillisecondCycle) {
    constexpr int32_t kPort = 253;
    UnwatchablePort port;
    ScriptedAnswers answers;
    port.SetResponder([&](FakeLine& p, const std::string& w) { answers(p, w); });
    SetLineForLinks(&port);
    ASSERT_EQ(RFnetOpen(kPort, 19200, 1024, 1024, 3), 0);  // the replies still come in
    RFnetState* link = FindLink(kPort);
    uint32_t wakeUps = link->wakeUps, start = TickCount();
    SleepMs(400);
    uint32_t passes = link->wakeUps - wakeUps, elapsed = TickCount() - start;
    EXPECT_LE(passes, elapsed / kRadioCycleMs + 1);  // never more often than the old cycle
    EXPECT_GT(passes, 0u);
    EXPECT_EQ(RFnetClose(kPort), 0);
    SetLineForLinks(nullptr);
}

}  // namespace
}  // namespace dirir::test
