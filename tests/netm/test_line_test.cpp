// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The master and the simulated network joined by the test line, which drops
// and corrupts bytes or cuts the line: every transaction ends with one of its
// documented codes, and nothing is lost or stored twice.
#include <cstdio>
#include <set>

#include "network_fixture.h"
#include "noisy_line.h"

namespace dirir::test {
namespace {

class TestLineFixture : public NetworkTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(line_.Ok());
        net_ = std::make_unique<sim::TerminalNetwork>(4);
        ASSERT_TRUE(net_->StartFd(line_.PeerFd()));
        net_->SetFrameGapMs(40);  // resynchronise quickly after a broken frame
        ASSERT_EQ(ComSetDevice(port_, line_.LibraryPath().c_str()), 0);
        ASSERT_EQ(QVnetmOpen(port_, 9600, 4096, 4096, 1, 5), 0);
        ASSERT_EQ(QVnetmSetTimeout(port_, 1, 200), 0);
        ASSERT_EQ(QVnetmSetTimeout(port_, 2, 60), 0);
        ASSERT_EQ(QVnetmSetTimeout(port_, 3, 120), 0);
    }
    void TearDown() override {
        if (QVnetmGetConfig(port_, 1, 0) == 1) QVnetmClose(port_);
        ComSetDevice(port_, "");
        net_->Stop();
        net_.reset();
    }
    NoisyPtyLine line_{7};
};

TEST_F(TestLineFixture, DroppedAndCorruptedBytesLoseAndDuplicateNothing) {
    std::vector<std::string> items;
    for (int i = 0; i < 20; ++i) {
        items.push_back("item-" + std::to_string(100 + i));
        net_->QueueAnswer(2, sim::Bytes(items.back().begin(), items.back().end()));
    }
    line_.SetNoise(0.005, 0.005);

    const std::set<int32_t> messageCodes{0, NETM_NO_ACK};
    const std::set<int32_t> pollCodes{0, NETM_NO_ANSWER, NETM_HEADER_CRC, NETM_DATA_CRC};
    std::vector<std::string> delivered;  // messages the master saw acknowledged
    std::vector<std::string> sent;
    std::vector<std::string> received;
    for (int k = 0; k < 25; ++k) {
        std::string text = "msg-" + std::to_string(k);
        sent.push_back(text);
        int32_t rc = SendAndFinish(1, text);
        EXPECT_TRUE(messageCodes.count(rc)) << rc;
        if (rc == 0) delivered.push_back(text);
        rc = PollAndFinish(2);
        EXPECT_TRUE(pollCodes.count(rc)) << rc;
        for (std::string& r : TakeReceived()) received.push_back(r);
    }
    // A clean line again: whatever the terminal still holds comes now.
    line_.SetNoise(0, 0);
    for (int i = 0; i < 60 && net_->State(2).queued > 0; ++i) {
        EXPECT_EQ(PollAndFinish(2), 0);
        for (std::string& r : TakeReceived()) received.push_back(r);
    }
    EXPECT_GT(line_.Faults(), 0u);
    std::printf("faults on the line: %llu\n", static_cast<unsigned long long>(line_.Faults()));

    std::vector<std::string> expected;
    for (const std::string& item : items) expected.push_back("02" + item);
    EXPECT_EQ(received, expected);

    // The terminal kept each message once, in order; every acknowledged one is there.
    std::vector<std::string> kept;
    for (const sim::Bytes& b : net_->Messages(1)) kept.emplace_back(b.begin(), b.end());
    std::set<std::string> keptSet(kept.begin(), kept.end());
    EXPECT_EQ(keptSet.size(), kept.size());
    for (const std::string& d : delivered) EXPECT_TRUE(keptSet.count(d)) << d;
    size_t at = 0;
    for (const std::string& k : kept) {
        while (at < sent.size() && sent[at] != k) ++at;
        EXPECT_LT(at, sent.size()) << k << " was never sent, or out of order";
    }
}

TEST_F(TestLineFixture, ASilentLineFailsEveryKindWithItsCodeThenRecovers) {
    ASSERT_EQ(QVnetmClose(port_), 0);
    ASSERT_EQ(QVnetmOpen(port_, 9600, 4096, 4096, 1, 2), 0);
    ASSERT_EQ(QVnetmSetTimeout(port_, 1, 100), 0);
    ASSERT_EQ(QVnetmSetTimeout(port_, 3, 100), 0);
    EXPECT_EQ(SendAndWait(1, "first"), 0);  // past sequence 0, never taken for a repeat
    line_.CutToLibrary(true);
    EXPECT_EQ(SendAndWait(1, "lost"), NETM_NO_ACK);
    EXPECT_EQ(QVnetmTxMsgAttention(port_, 1), 0);
    EXPECT_EQ(QVnetmWaitCom(port_), NETM_NO_ACK);
    EXPECT_EQ(PollAndWait(3), NETM_NO_ANSWER);
    EXPECT_EQ(QVnetmTxMsgStatus(port_, 3), 0);
    EXPECT_EQ(QVnetmWaitCom(port_), NETM_NO_ANSWER);
    EXPECT_EQ(QVnetmTermStat(port_, 1, 9), 2);
    EXPECT_EQ(QVnetmTermStat(port_, 1, 10), 2);
    EXPECT_EQ(QVnetmTermStat(port_, 3, 9), 2);
    EXPECT_EQ(QVnetmTxBufCount(port_), 0);
    // The terminal got the message although its acknowledgements were lost.
    EXPECT_EQ(net_->Messages(1).size(), 2u);

    line_.CutToLibrary(false);
    EXPECT_EQ(SendAndWait(1, "found"), 0);
    net_->SetPollValue(3, 99);
    EXPECT_EQ(PollAndWait(3), 0);
    EXPECT_EQ(QVnetmTermStat(port_, 3, 3), 99);
}

}  // namespace
}  // namespace dirir::test
