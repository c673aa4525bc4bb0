// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The exports on a master whose engine the test drives (no port, no worker):
// buffer room, received-message layout, settings and their codes.
#include "engine_fixture.h"

namespace dirir::test {
namespace {

using QueueTest = EngineTest;
// The fixture puts its master on this port index; P - 1 and P + 1 serve below as valid indexes
// without a master.
constexpr int32_t P = EngineTest::kPort;

TEST_F(QueueTest, MessageTakesFourBytesWithoutDataAndNPlusSixWithData) {
    // Keep the line busy so every later message stays queued.
    ASSERT_EQ(QVnetmTxMsgPoll(P, 1), 0);
    // The poll already on the line keeps its 4 bytes in the buffer until its transaction ends, so
    // it counts in the bytes, the count and the free room.
    EXPECT_EQ(QVnetmTxBufBytes(P), 4);
    ASSERT_EQ(QVnetmTxMsgStatus(P, 2), 0);
    ASSERT_EQ(QVnetmTxMsgAttention(P, 3), 0);
    EXPECT_EQ(QVnetmTxBufBytes(P), 12);
    ASSERT_EQ(QVnetmTxMsg(P, 4, "hello", 5), 0);
    // Five data bytes take 5 + 6 = 11, which brings the total to 23; the empty message after it
    // adds only 4, for 27.
    EXPECT_EQ(QVnetmTxBufBytes(P), 12 + 11);
    ASSERT_EQ(QVnetmTxMsg(P, 4, "", 0), 0);  // kind 2 without data and data CRC
    EXPECT_EQ(QVnetmTxBufBytes(P), 12 + 11 + 4);
    EXPECT_EQ(QVnetmTxBufCount(P), 5);  // the one in progress included
    EXPECT_EQ(QVnetmTxBufFree(P), 1024 - 27);
}

TEST_F(QueueTest, MessageNeedsAllItsRoom) {
    // Room for one message without data and 16 bytes more, so the limits can be reached exactly.
    Make(1, 3, 4 + 16, 256);
    ASSERT_EQ(QVnetmTxMsgPoll(P, 1), 0);                    // 16 bytes free now
    ASSERT_EQ(QVnetmTxMsg(P, 2, "x", 1), 0);                // 7 bytes: 9 free
    EXPECT_EQ(QVnetmTxMsg(P, 2, "abcd", 4), NETM_TX_FULL);  // needs 10, 9 free (n + 5)
    // The refused message left nothing behind: still 4 + 7 bytes and two messages.
    EXPECT_EQ(QVnetmTxBufBytes(P), 11);
    EXPECT_EQ(QVnetmTxBufCount(P), 2);
    EXPECT_EQ(QVnetmTxMsg(P, 2, "abc", 3), 0);  // n + 6 = 9: fits exactly
    EXPECT_EQ(QVnetmTxBufFree(P), 0);
    // With 0 bytes free even the 4 bytes of a poll are refused.
    EXPECT_EQ(QVnetmTxMsgPoll(P, 2), NETM_TX_FULL);
}

// The checks run in the order port range, open master, terminal, null pointer, length. Calls with
// two faults below pin this down: a null pointer with length 2000 gives the pointer's code, and
// with terminal 33 added, the terminal's.
TEST_F(QueueTest, SubmissionCodesInOrder) {
    const char data[] = "abc";
    EXPECT_EQ(QVnetmTxMsg(-1, 1, data, 3), NETM_BAD_PORT);
    EXPECT_EQ(QVnetmTxMsg(384, 1, data, 3), NETM_BAD_PORT);
    EXPECT_EQ(QVnetmTxMsg(P - 1, 1, data, 3), NETM_NOT_OPEN);
    EXPECT_EQ(QVnetmTxMsg(P, 33, data, 3), NETM_BAD_TERMINAL);
    EXPECT_EQ(QVnetmTxMsg(P, -1, data, 3), NETM_BAD_TERMINAL);
    EXPECT_EQ(QVnetmTxMsgPoll(P, 33), NETM_BAD_TERMINAL);
    EXPECT_EQ(QVnetmTxMsg(P, 1, nullptr, 3), NETM_NULL_POINTER);
    // A null pointer is accepted when the length is 0, and the message is queued like any empty
    // one.
    EXPECT_EQ(QVnetmTxMsg(P, 1, nullptr, 0), 0);
    EXPECT_EQ(QVnetmTxMsg(P, 1, nullptr, 2000), NETM_NULL_POINTER);
    EXPECT_EQ(QVnetmTxMsg(P, 33, nullptr, 2000), NETM_BAD_TERMINAL);
    std::vector<char> big(1015, 'b');
    // One byte over the limit of 1014 data bytes.
    EXPECT_EQ(QVnetmTxMsg(P, 1, big.data(), 1015), NETM_TOO_LONG);
    EXPECT_EQ(QVnetmTxMsg(P, 1, big.data(), -1), NETM_TOO_LONG);  // 65535 bytes
    // Only the low 16 bits of the length count: 65536 + 2 is two bytes.
    EXPECT_EQ(QVnetmTxMsg(P, 1, big.data(), 65536 + 2), 0);
    // 4 bytes for the empty message sent with a null pointer and 2 + 6 for this one; the refused
    // calls took no room.
    EXPECT_EQ(QVnetmTxBufBytes(P), 4 + 8);
    // Address 0 uses slot 0 of the tables.
    EXPECT_EQ(QVnetmTxMsgAttention(P, 0), 0);
}

TEST_F(QueueTest, ReceivedMessageLayout) {
    ASSERT_EQ(QVnetmTxMsgPoll(P, 12), 0);
    Feed(DataAnswer(12, kKindData, 1, Text("12345")));
    EXPECT_EQ(QVnetmRxBufCount(P), 1);
    EXPECT_EQ(QVnetmRxBufBytes(P), 9);  // n + 4
    // Two address digits and five data bytes. The terminating zero is not included, so the host's
    // buffer needs one byte more than this.
    EXPECT_EQ(QVnetmRxMsgBytes(P), 7);
    EXPECT_EQ(QVnetmRxMsgBytes(P), 7);  // a look only
    char buffer[16];
    std::memset(buffer, 'X', sizeof buffer);
    ASSERT_EQ(QVnetmRxMsg(P, buffer), 0);
    // The explicit length 8 makes the comparison cover the terminating zero as well; the next
    // check shows that nothing is written after it.
    EXPECT_EQ(std::string(buffer, 8), std::string("1212345\0", 8));
    EXPECT_EQ(buffer[8], 'X');
    EXPECT_EQ(QVnetmRxBufCount(P), 0);
    EXPECT_EQ(QVnetmRxMsgBytes(P), NETM_RX_EMPTY);
    std::memset(buffer, 'X', sizeof buffer);
    EXPECT_EQ(QVnetmRxMsg(P, buffer), NETM_RX_EMPTY);
    EXPECT_EQ(buffer[0], 'X');
    // The pointer is checked before the buffer: it is empty here, and still the null code comes
    // back.
    EXPECT_EQ(QVnetmRxMsg(P, nullptr), NETM_NULL_POINTER);
}

TEST_F(QueueTest, ReceivedMessagesComeOutInOrderAcrossTheRingEnd) {
    // Messages take 6 bytes in rounds 0 to 9 and 7 bytes after that, so 130 bytes pass through a
    // 40-byte buffer and it is reused several times over.
    Make(1, 3, 1024, 40);
    for (int round = 0; round < 20; ++round) {
        std::string data = "r" + std::to_string(round);
        ASSERT_EQ(QVnetmTxMsgPoll(P, 3), 0);
        Feed(DataAnswer(3, kKindData, static_cast<uint8_t>(round + 1), Text(data)));
        ASSERT_EQ(QVnetmRxMsgBytes(P), static_cast<int32_t>(data.size() + 2));
        char buffer[64];
        ASSERT_EQ(QVnetmRxMsg(P, buffer), 0);
        EXPECT_EQ(std::string(buffer), "03" + data);
    }
}

TEST_F(QueueTest, ClearsEmptyBothBuffers) {
    ASSERT_EQ(QVnetmTxMsgPoll(P, 1), 0);
    Feed(DataAnswer(1, kKindData, 1, Text("a")));
    // The first status request goes out on the line and the second waits. The clear removes both,
    // so the count falls to 0 and not to 1.
    ASSERT_EQ(QVnetmTxMsgStatus(P, 1), 0);
    ASSERT_EQ(QVnetmTxMsgStatus(P, 2), 0);
    EXPECT_EQ(QVnetmTxBufClear(P), 0);
    EXPECT_EQ(QVnetmRxBufClear(P), 0);
    EXPECT_EQ(QVnetmTxBufCount(P), 0);
    EXPECT_EQ(QVnetmTxBufBytes(P), 0);
    EXPECT_EQ(QVnetmRxBufCount(P), 0);
    EXPECT_EQ(QVnetmRxBufFree(P), 1024);
    // The list compiles because these functions share one signature, a port index in and a code
    // out. For each one the range check must come before the check for an open master.
    for (auto query : {QVnetmTxBufCount, QVnetmTxBufBytes, QVnetmTxBufFree, QVnetmTxBufClear,
                       QVnetmRxBufCount, QVnetmRxBufBytes, QVnetmRxBufFree, QVnetmRxBufClear,
                       QVnetmRxMsgBytes, QVnetmComStatus, QVnetmComError, QVnetmPollStop}) {
        EXPECT_EQ(query(384), NETM_BAD_PORT);
        EXPECT_EQ(query(P + 1), NETM_NOT_OPEN);
    }
}

TEST_F(QueueTest, PollSettingsCodes) {
    EXPECT_EQ(QVnetmPollStart(P, 0), NETM_BAD_POLL_INTERVAL);
    EXPECT_EQ(QVnetmPollStart(P, 0xFFFF), NETM_BAD_POLL_INTERVAL);
    // The low 16 bits of 0x10000 are 0, so this is refused just like the interval 0.
    EXPECT_EQ(QVnetmPollStart(P, 0x10000), NETM_BAD_POLL_INTERVAL);
    EXPECT_EQ(QVnetmGetConfig(P, 5, 0), 0);
    EXPECT_EQ(QVnetmPollStart(P, 0x10005), 0);  // taken as 5
    EXPECT_EQ(QVnetmGetConfig(P, 5, 0), 1);
    EXPECT_EQ(QVnetmGetConfig(P, 6, 0), 5);
    // 7 is a valid interval, but a running poll must be stopped before it can be started again.
    EXPECT_EQ(QVnetmPollStart(P, 7), NETM_POLL_RUNNING);
    EXPECT_EQ(QVnetmPollStop(P), 0);
    EXPECT_EQ(QVnetmPollStop(P), NETM_POLL_STOPPED);
    EXPECT_EQ(QVnetmPollTerm(P, 33, 1), NETM_BAD_TERMINAL);
    EXPECT_EQ(QVnetmPollTerm(P, 0, 1), NETM_BAD_TERMINAL);
    // Weights run from 0, the value of a fresh master, to 10, and terminals that can be polled
    // from 1 to 32.
    EXPECT_EQ(QVnetmPollTerm(P, 1, 11), NETM_BAD_WEIGHT);
    EXPECT_EQ(QVnetmPollTerm(P, 1, -1), NETM_BAD_WEIGHT);
    EXPECT_EQ(QVnetmPollTerm(P, 32, 10), 0);
    EXPECT_EQ(QVnetmGetConfig(P, 7, 32), 10);
    EXPECT_EQ(QVnetmGetConfig(P, 7, 33), NETM_BAD_TERMINAL);
}

TEST_F(QueueTest, PollStartTicksAfterTheInterval) {
    ASSERT_EQ(QVnetmPollTerm(P, 4, 1), 0);
    ASSERT_EQ(QVnetmPollStart(P, 3), 0);
    // The interval of 3 is counted in cycles: two cycles send nothing and the third sends the poll
    // to terminal 4, the only one with a weight.
    Cycles(2);
    EXPECT_TRUE(line_.Take().empty());
    Cycles(1);
    auto frames = line_.TakeFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0][1], 4);
    ASSERT_EQ(QVnetmPollStop(P), 0);
    // Answering the poll in progress frees the line. The silence over the next 20 cycles, more
    // than six intervals, then comes from the stop and not from a busy line.
    Feed(PollValueAnswer(4, 1));
    Cycles(20);
    EXPECT_TRUE(line_.Take().empty());
}

TEST_F(QueueTest, ConfigurationQuery) {
    // This query has its own code for a bad port, different from the one the buffer functions
    // return.
    EXPECT_EQ(QVnetmGetConfig(400, 1, 0), NETM_BAD_PORT_CONFIG);
    EXPECT_EQ(QVnetmGetConfig(-1, 1, 0), NETM_BAD_PORT_CONFIG);
    // Item 1 asks whether a master is open, so a port without one answers 0 instead of an error.
    // For other items the not-open code comes first, even for the unknown item 99.
    EXPECT_EQ(QVnetmGetConfig(P + 1, 1, 0), 0);
    EXPECT_EQ(QVnetmGetConfig(P + 1, 3, 0), NETM_NOT_OPEN);
    EXPECT_EQ(QVnetmGetConfig(P + 1, 99, 0), NETM_NOT_OPEN);
    EXPECT_EQ(QVnetmGetConfig(P, 1, 0), 1);
    Make(1, 3, 300, 500);
    EXPECT_EQ(QVnetmGetConfig(P, 3, 0), 500);
    EXPECT_EQ(QVnetmGetConfig(P, 4, 0), 300);
    EXPECT_EQ(QVnetmGetConfig(P, 0, 0), NETM_BAD_ITEM);
    EXPECT_EQ(QVnetmGetConfig(P, 8, 0), NETM_BAD_ITEM);
}

TEST_F(QueueTest, TimeoutSettings) {
    EXPECT_EQ(QVnetmSetTimeout(384, 1, 1000), NETM_BAD_PORT_CONFIG);
    EXPECT_EQ(QVnetmSetTimeout(P + 1, 1, 1000), NETM_NOT_OPEN);
    EXPECT_EQ(M().pollAnswerWait, 50);
    // Times are given in milliseconds and kept in units of ten, rounded down: 1234 becomes 123.
    ASSERT_EQ(QVnetmSetTimeout(P, 1, 1234), 0);
    EXPECT_EQ(M().ackWait, 123);
    ASSERT_EQ(QVnetmSetTimeout(P, 3, 0x10000 + 700), 0);  // low 16 bits: 700 ms
    EXPECT_EQ(M().pollAnswerWait, 70);
    ASSERT_EQ(QVnetmSetTimeout(P, 4, 10), 0);  // changes nothing
    EXPECT_EQ(M().ackWait, 123);
    EXPECT_EQ(M().answerGap, 150);
    EXPECT_EQ(M().pollAnswerWait, 70);

    // An answer gap of 0 fires in the first cycle after it is armed.
    ASSERT_EQ(QVnetmSetTimeout(P, 2, 5), 0);
    EXPECT_EQ(M().answerGap, 0);
    // With a single try, the first time-out ends the poll with its code instead of sending it
    // again.
    M().tryLimit = 1;
    ASSERT_EQ(QVnetmTxMsgPoll(P, 2), 0);
    // One byte starts an answer and arms the gap timer; the rest never comes.
    Feed({0x01});
    Cycles(1);
    EXPECT_EQ(QVnetmComError(P), NETM_NO_ANSWER);

    // Network type 3 starts with a longer wait for a poll answer, 150 against the 50 seen above
    // for the fixture's first master.
    Make(3, 3);
    EXPECT_EQ(M().pollAnswerWait, 150);
    EXPECT_EQ(M().ackWait, 150);
}

TEST_F(QueueTest, TerminalRecords) {
    ASSERT_EQ(QVnetmTxMsg(P, 3, "abc", 3), 0);
    // The record is checked after the acknowledgement, when the transaction is complete.
    Feed({0x06});
    NetmTermInfo info{};
    // Hosts pass in this structure, so its size must not change. 44 bytes hold eleven 4-byte
    // values, as many as the items 0 to 10 read through QVnetmTermStat.
    static_assert(sizeof(NetmTermInfo) == 44);
    ASSERT_EQ(QVnetmTermInfo(P, 3, &info), 0);
    EXPECT_EQ(info.transactions, 1);
    // Only the data bytes count: 3, although the frame on the line has 13.
    EXPECT_EQ(info.bytesSent, 3);
    EXPECT_EQ(QVnetmTermStat(P, 3, 5), 1);
    EXPECT_EQ(QVnetmTermStat(P, 3, 6), 3);
    EXPECT_EQ(QVnetmTermStat(P, 3, 2), info.lineErrors);
    EXPECT_EQ(QVnetmTermStat(P, 3, 11), NETM_BAD_ITEM);
    EXPECT_EQ(QVnetmTermStat(P, 3, -1), NETM_BAD_ITEM);
    EXPECT_EQ(QVnetmTermStat(P, 33, 0), NETM_BAD_TERMINAL);
    EXPECT_EQ(QVnetmTermInfo(P, 0, &info), NETM_BAD_TERMINAL);
    EXPECT_EQ(QVnetmTermInfo(P, 3, nullptr), NETM_NULL_POINTER);
    EXPECT_EQ(QVnetmTermInfoClear(P, 33), NETM_BAD_TERMINAL);
    ASSERT_EQ(QVnetmTermInfoClear(P, 3), 0);
    for (int item = 0; item <= 10; ++item) EXPECT_EQ(QVnetmTermStat(P, 3, item), 0);
}

}  // namespace
}  // namespace dirir::test
