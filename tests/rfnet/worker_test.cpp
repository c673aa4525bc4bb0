// The worker of an open link, on a fake port whose clock moves only when the
// test says: it takes answers as their bytes arrive, wakes for a due timer,
// and sleeps for good once nothing is armed.
#include <gtest/gtest.h>

#include "fake_radio_port.h"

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
        SetRadioPortForLinks(&port);
        port.SetResponder([this](FakeRadioPort& p, const std::string& w) { answers(p, w); });
        ASSERT_EQ(RFnetOpen(kPort, 19200, 1024, 1024, 3), 0);
        link = FindLink(kPort);
        // The version query leaves the send buffer with its acknowledgement.
        ASSERT_TRUE(Eventually([] { return RFnetTxBufCount(kPort) == 0; }));
    }
    void TearDown() override {
        RFnetClose(kPort);
        SetRadioPortForLinks(nullptr);
    }

    static constexpr int32_t kPort = 251;
    FakeRadioPort port{true};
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

}  // namespace
}  // namespace dirir::test
