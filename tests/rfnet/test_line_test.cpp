// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The radio link and the simulated base station joined by the test line,
// which loses or damages chosen bytes: commands still get their reply (or a
// clean -1 and then the late reply), and nothing is lost or taken twice.
#include "test_line.h"

#include <gtest/gtest.h>
#include <termios.h>

#include "DIRir32.h"
#include "base_station.h"
#include "common/platform.h"

namespace dirir::test {
namespace {

constexpr int32_t kPort = 43;

class RadioTestLine : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(line.Ok());
        // The station reads its line's rate from the peer pty: the host's.
        termios settings{};
        ASSERT_EQ(tcgetattr(line.PeerSide().SlaveFd(), &settings), 0);
        cfsetispeed(&settings, B19200);
        cfsetospeed(&settings, B19200);
        ASSERT_EQ(tcsetattr(line.PeerSide().SlaveFd(), TCSANOW, &settings), 0);
        ASSERT_TRUE(base.Start(line.PeerSide()));
        ASSERT_EQ(ComSetDevice(kPort, line.LibrarySide().SlavePath().c_str()), 0);
        ASSERT_EQ(RFnetOpen(kPort, 19200, 4096, 4096, 3), 0);
        ASSERT_TRUE(line.Line().WaitIdle(2000));
        base.ResetLog();
    }
    void TearDown() override {
        RFnetClose(kPort);
        base.Stop();
        ComSetDevice(kPort, "");
    }
    uint64_t Sent() { return line.Line().Counters(sim::kToPeer).read; }
    uint64_t Heard() { return line.Line().Counters(sim::kToLibrary).read; }
    // The reply to the command queued last, or -1 and then the late reply.
    int32_t Reply(int32_t kind, void* record) {
        int32_t status = RFnetWaitResult(kPort);
        if (status != -1 && status != kind) return status;
        for (int i = 0; i < 600; ++i) {
            if (RFnetGetResult(kPort, record) == kind) return kind;
            SleepMs(10);
        }
        return -1;
    }
    // A second command after the fault: the link goes on.
    void ThenTheLinkGoesOn(const std::vector<std::string>& before) {
        RFnetRadioConfigRec radio{};
        EXPECT_EQ(RFnetGetRadioConfig(kPort, 0), 0);
        EXPECT_EQ(Reply(RFNET_KIND_VR, &radio), RFNET_KIND_VR);
        std::vector<std::string> expected = before;
        expected.push_back("VR 0\r");
        EXPECT_TRUE(
            base.WaitFor([&] { return base.CommandsReceived().size() >= expected.size(); }, 6000));
        EXPECT_EQ(base.CommandsReceived(), expected);  // each carried out once
        EXPECT_EQ(RFnetRxBufCount(kPort), 0);
    }

    sim::PtyLine line{3};
    sim::BaseStation base{19200};
};

TEST_F(RadioTestLine, DamagedCommandFrameIsRefusedAndResent) {
    line.Line().CorruptAt(sim::kToPeer, Sent() + 9, 0x20);  // a data byte
    base.SetRepeaterInfo(4, {1, 2, 3, 4, 5, 6, 7}, 3);
    EXPECT_EQ(RFnetRepInfo(kPort, 4), 0);
    RFnetRepInfoRec rep{};
    EXPECT_EQ(Reply(RFNET_KIND_RRS, &rep), RFNET_KIND_RRS);
    EXPECT_EQ(rep.last, 3);
    EXPECT_EQ(base.Counters().badCrcIn, 1u);
    ThenTheLinkGoesOn({"RRS 4"});
}

TEST_F(RadioTestLine, LostAcknowledgementOfTheStation) {
    line.Line().DropAt(sim::kToLibrary, Heard());  // the "M" of its acknowledgement
    EXPECT_EQ(RFnetTermInfo(kPort, 2), 0);
    RFnetTermInfoRec term{};
    EXPECT_EQ(Reply(RFNET_KIND_RTS, &term), RFNET_KIND_RTS);
    EXPECT_EQ(term.number, 2);
    ThenTheLinkGoesOn({"RTS 2"});  // the resend is a repeat: not carried out again
}

TEST_F(RadioTestLine, DamagedReplyIsRefusedAndResent) {
    line.Line().CorruptAt(sim::kToLibrary, Heard() + 8 + 9, 0x01);  // in the reply frame
    EXPECT_EQ(RFnetGetConfig(kPort), 0);
    RFnetConfigRec config{};
    EXPECT_EQ(Reply(RFNET_KIND_VP, &config), RFNET_KIND_VP);
    EXPECT_EQ(config.HostRate, 19200);
    ThenTheLinkGoesOn({"VP\r"});
}

TEST_F(RadioTestLine, LostHostAcknowledgementDeliversTheTextOnce) {
    // The station's event frame comes first; the host's answer to it is lost.
    uint64_t ackIndex = Sent();
    line.Line().DropAt(sim::kToPeer, ackIndex + 1);
    EXPECT_TRUE(base.RaiseEvent(6, 2));
    EXPECT_TRUE(base.WaitFor([&] { return base.FramesQueued() == 0; }, 5000));
    EXPECT_GE(base.Counters().resendsOut, 1u);
    ASSERT_TRUE(line.Line().WaitIdle(2000));
    EXPECT_EQ(RFnetRxBufCount(kPort), 1);
    RFnetRxMsgRec message{};
    EXPECT_EQ(RFnetRxMsg(kPort, &message), RFNET_KIND_EV);
    EXPECT_EQ(message.event, 6);
    ThenTheLinkGoesOn({});
}

TEST_F(RadioTestLine, NoiseBetweenFramesIsIgnored) {
    line.Line().Inject(sim::kToLibrary, {'x', 'M', 'M', 'Q', 0x00, 0xFF, '\r'});
    ASSERT_TRUE(line.Line().WaitIdle(2000));
    ThenTheLinkGoesOn({});
}

}  // namespace
}  // namespace dirir::test
