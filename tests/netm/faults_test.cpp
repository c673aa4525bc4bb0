// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Terminals that misbehave: every transaction ends with its documented code,
// and the receive buffer gets each answer exactly once.
#include "network_fixture.h"

namespace dirir::test {
namespace {

class TerminalFaultsTest : public NetworkTest {
  protected:
    void SetUp() override {
        StartNetwork(Carrier::kPty, 4);
        Open();
    }
};

struct PollFault {
    const char* name;
    sim::TerminalFaults faults;
    int32_t tries;
    int32_t result;       // of the poll that meets the fault
    int32_t lastAttempt;  // word 1 afterwards
};

sim::TerminalFaults Faults(void (*set)(sim::TerminalFaults&)) {
    sim::TerminalFaults f;
    set(f);
    return f;
}

class PollFaults : public TerminalFaultsTest, public ::testing::WithParamInterface<PollFault> {};

TEST_P(PollFaults, AnswerArrivesOnceWhateverHappened) {
    const PollFault& c = GetParam();
    ASSERT_EQ(QVnetmClose(port_), 0);
    Open(1, c.tries);
    net_->SetFaults(2, c.faults);
    net_->QueueAnswer(2, {'d', 'a', 't', 'a'});
    EXPECT_EQ(PollAndWait(2), c.result);
    EXPECT_EQ(QVnetmTermStat(port_, 2, 1), c.lastAttempt);
    // Faults used up: the next polls bring the answer if it has not come yet,
    // then poll values.
    net_->SetFaults(2, {});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(PollAndWait(2), 0);
    EXPECT_EQ(TakeReceived(), std::vector<std::string>{"02data"});
    EXPECT_EQ(QVnetmRxBufCount(port_), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PollFaults,
    ::testing::Values(
        PollFault{"HeaderCrc", Faults([](auto& f) { f.corruptHeaderCrc = 1; }), 3, 0,
                  NETM_HEADER_CRC},
        PollFault{"HeaderCrcOnce", Faults([](auto& f) { f.corruptHeaderCrc = 1; }), 1,
                  NETM_HEADER_CRC, NETM_HEADER_CRC},
        PollFault{"DataCrc", Faults([](auto& f) { f.corruptDataCrc = 2; }), 3, 0, NETM_DATA_CRC},
        PollFault{"DataCrcEveryTry", Faults([](auto& f) { f.corruptDataCrc = 3; }), 3,
                  NETM_DATA_CRC, NETM_DATA_CRC},
        PollFault{"Truncated", Faults([](auto& f) { f.truncateAnswer = 1; }), 2, 0, NETM_NO_ANSWER},
        PollFault{"LostAcknowledgement", Faults([](auto& f) { f.ignoreAcks = 2; }), 3, 0, 0},
        PollFault{"Noise", Faults([](auto& f) {
                      f.noiseBefore = 5;
                      f.noiseAfter = 5;
                  }),
                  1, 0, 0},
        PollFault{"Silent", Faults([](auto& f) { f.silent = true; }), 2, NETM_NO_ANSWER,
                  NETM_NO_ANSWER}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TerminalFaultsTest, MessageWhoseAcknowledgementsGetLost) {
    // Past sequence 0, which a terminal never takes for a repeat.
    EXPECT_EQ(SendAndWait(1, "first"), 0);
    sim::TerminalFaults f;
    f.dropAcks = 2;
    net_->SetFaults(1, f);
    EXPECT_EQ(SendAndWait(1, "hello"), 0);  // third send is acknowledged
    EXPECT_EQ(QVnetmTermStat(port_, 1, 10), 2);
    EXPECT_EQ(QVnetmTermStat(port_, 1, 1), NETM_NO_ACK);
    // The terminal saw "hello" once and two repeats with the same sequence.
    EXPECT_EQ(net_->Messages(1).size(), 2u);
    EXPECT_EQ(net_->Counters(1).repeatedMessages, 2u);

    f.dropAcks = 3;
    net_->SetFaults(1, f);
    EXPECT_EQ(SendAndWait(1, "lost"), NETM_NO_ACK);
    EXPECT_EQ(QVnetmComStatus(port_), 3);
    EXPECT_EQ(QVnetmTxBufCount(port_), 0);
    EXPECT_EQ(QVnetmTermStat(port_, 1, 9), 1);
}

TEST_F(TerminalFaultsTest, LateAnswerInsideTheWaitIsTaken) {
    sim::TerminalFaults f;
    f.lateMs = 80;  // the poll answer wait is 150 ms
    net_->SetFaults(3, f);
    net_->SetPollValue(3, 42);
    EXPECT_EQ(PollAndWait(3), 0);
    EXPECT_EQ(QVnetmTermStat(port_, 3, 3), 42);
    EXPECT_EQ(QVnetmTermStat(port_, 3, 10), 0);
}

TEST_F(TerminalFaultsTest, UnansweredPollsInANetworkOfType3Succeed) {
    ASSERT_EQ(QVnetmClose(port_), 0);
    Open(3, 2);
    net_->SetEmptyPollAnswer(4, sim::EmptyPollAnswer::kNothing);
    EXPECT_EQ(PollAndWait(4), 0);
    EXPECT_EQ(QVnetmTermStat(port_, 4, 4), 1);
    EXPECT_EQ(QVnetmTermStat(port_, 4, 10), 1);
    EXPECT_EQ(QVnetmTermStat(port_, 4, 1), 0);
    EXPECT_EQ(QVnetmRxBufCount(port_), 0);
    EXPECT_EQ(net_->Counters(4).polls, 2u);
}

TEST_F(TerminalFaultsTest, ReceiveBufferTooSmallKeepsItsCount) {
    ASSERT_EQ(QVnetmClose(port_), 0);
    Open(1, 1, 4096, 12);
    net_->QueueAnswer(1, {'1', '2', '3', '4', '5', '6'});  // 10 bytes: fits
    net_->QueueAnswer(1, {'a', 'b'});                      // 6 more: does not
    EXPECT_EQ(PollAndWait(1), 0);
    EXPECT_EQ(QVnetmRxBufCount(port_), 1);
    EXPECT_EQ(PollAndWait(1), NETM_RX_FULL);
    EXPECT_EQ(QVnetmRxBufCount(port_), 1);
    EXPECT_EQ(QVnetmRxBufBytes(port_), 10);
    EXPECT_EQ(TakeReceived(), std::vector<std::string>{"01123456"});
    EXPECT_EQ(PollAndWait(1), 0);  // room again: the terminal's answer comes now
    EXPECT_EQ(TakeReceived(), std::vector<std::string>{"01ab"});
}

}  // namespace
}  // namespace dirir::test
