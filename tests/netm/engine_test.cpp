// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The link engine driven byte by byte and cycle by cycle, without a port.
#include "engine_fixture.h"

namespace dirir::test {
namespace {

// Checks the link engine's protocol rules with neither a port nor a worker thread. Submit queues a
// transaction and, on a free line, writes its frame at once; Feed then plays the terminal's bytes,
// and Cycles moves time on in steps of 10 ms. The tests read the outcome from the captured writes,
// the terminal's record, the engine state and the two rings. Taking the captured writes also
// empties them, so many tests do so after Submit to set the request aside. With the default
// settings an acknowledgement or a gap inside an answer may last 150 cycles, and the start of an
// answer 50.
int RingMessages(MsgRing* ring) {
    return RingCount(ring);
}

// Takes the oldest received message as the host would: m, then m bytes.
Bytes TakeReceived(NetmState& m) {
    MsgRing* rx = m.receiveBuffer;
    if (!RingBeginRead(rx)) return {};
    // The length is stored low byte first. The two reads happen in the order written, because each
    // initialiser is complete before the next begins.
    int lo = RingGet(rx), hi = RingGet(rx);
    Bytes out;
    // The length covers the two address digits and the data: "06OK!" is stored with a length of 5.
    for (int i = 0; i < (lo | (hi << 8)); ++i) out.push_back(static_cast<uint8_t>(RingGet(rx)));
    // Frees the room of the whole message, its two length bytes included.
    RingCommitRead(rx);
    return out;
}

// ---- messages and acknowledgements --------------------------------------

struct UnackedCase {
    int32_t tryLimit;
    // Counts the first transmission too, so retries is one less: 3 frames are 2 retries, and 1
    // frame is none.
    size_t frames;
    int32_t retries;
};

class UnacknowledgedMessage : public EngineTest,
                              public ::testing::WithParamInterface<UnackedCase> {};

TEST_P(UnacknowledgedMessage, IsSentTryLimitTimesThenFails) {
    const UnackedCase c = GetParam();
    Make(1, c.tryLimit);
    ASSERT_EQ(Submit(3, kKindMessage, Text("abc")), 0);
    std::vector<Bytes> frames = line_.TakeFrames();
    for (size_t attempt = 1; attempt < c.frames; ++attempt) {
        Cycles(149);  // one short of the ack wait: nothing yet
        EXPECT_TRUE(line_.Take().empty());
        Cycles(1);
        std::vector<LineWrite> writes = line_.Take();
        ASSERT_EQ(writes.size(), 2u);
        EXPECT_EQ(writes[0].kind, LineWrite::kClearTx);  // the old frame goes first
        frames.push_back(writes[1].bytes);
    }
    Cycles(150);
    EXPECT_TRUE(line_.Take().empty());

    ASSERT_EQ(frames.size(), c.frames);
    for (const Bytes& f : frames) EXPECT_EQ(f, frames[0]);  // same sequence each time
    EXPECT_EQ(Result(), NETM_NO_ACK);
    EXPECT_EQ(Status(), kLinkFailed);
    EXPECT_EQ(Term(3).lastResult, NETM_NO_ACK);
    EXPECT_EQ(Term(3).lastAttempt, NETM_NO_ACK);
    EXPECT_EQ(Term(3).failures, 1);
    EXPECT_EQ(Term(3).retries, c.retries);
    EXPECT_EQ(RingMessages(M().sendBuffer), 0);
    EXPECT_EQ(M().sequenceOut[3], 0);  // a failed message does not use up its number
    EXPECT_EQ(State(), NetmEngineStateId::kReady);
}

INSTANTIATE_TEST_SUITE_P(TryLimits, UnacknowledgedMessage,
                         ::testing::Values(UnackedCase{3, 3, 2}, UnackedCase{1, 1, 0}),
                         [](const ::testing::TestParamInfo<UnackedCase>& info) {
                             return "TryLimit" + std::to_string(info.param.tryLimit);
                         });

TEST_F(EngineTest, AcknowledgementEndsTheMessageAndStartsTheNext) {
    ASSERT_EQ(Submit(2, kKindMessage, Text("one")), 0);
    ASSERT_EQ(Submit(2, kKindAttention), 0);
    EXPECT_EQ(line_.TakeFrames().size(), 1u);  // one transaction at a time
    // The message on the line stays in the send buffer until it ends, as a resend is made from
    // there; hence 2 and not 1.
    EXPECT_EQ(RingMessages(M().sendBuffer), 2);
    // The one byte does both steps: it ends the first transaction and, within the same call,
    // writes the frame of the next.
    Feed({0x06});
    auto frames = line_.TakeFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0][2], kKindAttention);
    EXPECT_EQ(Status(), kLinkBusy);
    Feed({0x06});
    EXPECT_EQ(Status(), kLinkDone);
    EXPECT_EQ(Result(), 0);
    EXPECT_EQ(Term(2).transactions, 2);
    // Only the three bytes of "one" count; the attention carries no data.
    EXPECT_EQ(Term(2).bytesSent, 3);
    EXPECT_EQ(RingMessages(M().sendBuffer), 0);
}

TEST_F(EngineTest, NoiseWhileWaitingNeitherEndsNorExtendsTheWait) {
    // Waiting for an acknowledgement.
    ASSERT_EQ(Submit(1, kKindMessage, Text("m")), 0);
    line_.Take();
    Cycles(100);
    // None of these is the acknowledgement 0x06. The wait goes on counting from the frame: 100 +
    // 49 cycles leave it pending, and one more ends it.
    Feed({0x15, 0x01, 0xFF, 0x00});
    Cycles(49);
    EXPECT_EQ(State(), NetmEngineStateId::kAwaitAck);
    EXPECT_TRUE(line_.Take().empty());
    Cycles(1);
    EXPECT_EQ(line_.TakeFrames().size(), 1u);  // the resend, on time

    // Waiting for the start of an answer: only 0x01 starts one.
    Make(1, 1);
    ASSERT_EQ(Submit(1, kKindPoll), 0);
    // The same for an answer's start, with 30 + 19 + 1 = 50 cycles. With a single try the time-out
    // ends the transaction instead of polling again.
    Cycles(30);
    Feed({0x06, 0x02, 0x00, 0xFE});
    EXPECT_EQ(State(), NetmEngineStateId::kAwaitAnswer);
    Cycles(19);
    EXPECT_EQ(Status(), kLinkBusy);
    Cycles(1);
    EXPECT_EQ(Result(), NETM_NO_ANSWER);
}

TEST_F(EngineTest, SequenceRunsTo255ThenWrapsTo1) {
    std::vector<int> seen;
    for (int i = 0; i < 258; ++i) {
        ASSERT_EQ(Submit(9, kKindMessage, Text("s")), 0);
        auto frames = line_.TakeFrames();
        ASSERT_EQ(frames.size(), 1u);
        // Byte 3 of a frame is the sequence number, after the start byte, the address and the
        // kind.
        seen.push_back(frames[0][3]);
        Feed({0x06});
    }
    EXPECT_EQ(seen[0], 0);
    EXPECT_EQ(seen[1], 1);
    EXPECT_EQ(seen[255], 255);
    // Message 257 gets 1 and not 0: after the wrap, 0 is left out, so it appears only as the first
    // number of a new master.
    EXPECT_EQ(seen[256], 1);
    EXPECT_EQ(seen[257], 2);
}

// ---- polls and answers ---------------------------------------------------

TEST_F(EngineTest, UnansweredPollInNetworkType3IsASuccess) {
    Make(3, 2);
    ASSERT_EQ(Submit(4, kKindPoll), 0);
    Cycles(150);  // the poll answer wait of type 3
    Cycles(150);
    EXPECT_EQ(line_.TakeFrames().size(), 2u);
    EXPECT_EQ(Status(), kLinkDone);
    EXPECT_EQ(Result(), 0);
    EXPECT_EQ(Term(4).lastResult, 0);
    EXPECT_EQ(Term(4).lastAttempt, 0);
    // The two transmissions are one transaction: polls rises by 1 when it ends well, and the
    // second frame is counted under retries.
    EXPECT_EQ(Term(4).polls, 1);
    EXPECT_EQ(Term(4).retries, 1);
    EXPECT_EQ(Term(4).dataAnswers, 0);
    EXPECT_EQ(RingMessages(M().receiveBuffer), 0);
}

TEST_F(EngineTest, UnansweredPollInNetworkType1Fails) {
    Make(1, 2);
    ASSERT_EQ(Submit(4, kKindPoll), 0);
    Cycles(50);
    Cycles(50);
    EXPECT_EQ(line_.TakeFrames().size(), 2u);
    EXPECT_EQ(Status(), kLinkFailed);
    EXPECT_EQ(Result(), NETM_NO_ANSWER);
    EXPECT_EQ(Term(4).failures, 1);
    // A poll that fails is counted as a failure and not as a poll.
    EXPECT_EQ(Term(4).polls, 0);
}

TEST_F(EngineTest, StatusAnswerMustStartWithin50Cycles) {
    // Raises all three adjustable waits far beyond 50 cycles, so the time-out below can only come
    // from the fixed limit for a status answer.
    M().ackWait = M().answerGap = M().pollAnswerWait = 3000;
    M().tryLimit = 1;
    ASSERT_EQ(Submit(6, kKindStatus), 0);
    Cycles(49);
    EXPECT_EQ(Status(), kLinkBusy);
    Cycles(1);
    EXPECT_EQ(Result(), NETM_NO_ANSWER);
}

TEST_F(EngineTest, StatusAnswerIsStoredAndCounted) {
    ASSERT_EQ(Submit(6, kKindStatus), 0);
    Feed(DataAnswer(6, 0, 0, Text("OK!")));
    EXPECT_EQ(Status(), kLinkDone);
    EXPECT_EQ(TakeReceived(M()), Text("06OK!"));
    EXPECT_EQ(Term(6).transactions, 1);
    EXPECT_EQ(Term(6).dataAnswers, 1);
    EXPECT_EQ(Term(6).bytesReceived, 3);
    EXPECT_TRUE(line_.Take().size() == 1);  // the request only: no acknowledgement
}

TEST_F(EngineTest, PollValueGoesToTheRecordNotTheBuffer) {
    ASSERT_EQ(Submit(11, kKindPoll), 0);
    Feed(PollValueAnswer(11, 0xBEEF));
    EXPECT_EQ(Status(), kLinkDone);
    // The value has its top bit set, so it would come out negative if the record kept it as a
    // signed 16-bit number.
    EXPECT_EQ(Term(11).pollValue, 0xBEEF);
    EXPECT_EQ(Term(11).polls, 1);
    EXPECT_EQ(Term(11).dataAnswers, 0);
    EXPECT_EQ(RingMessages(M().receiveBuffer), 0);
}

TEST_F(EngineTest, BadPollValueCrcRetries) {
    ASSERT_EQ(Submit(11, kKindPoll), 0);
    line_.Take();
    Bytes answer = PollValueAnswer(11, 7);
    // Spoils the check over the value and leaves the header valid, so the error is found at the
    // last byte, with nothing left on the line to wait out.
    answer.back() ^= 0x55;
    Feed(answer);
    EXPECT_EQ(Term(11).lastAttempt, NETM_DATA_CRC);
    EXPECT_EQ(line_.TakeFrames().size(), 1u);  // polled again at once
    Feed(PollValueAnswer(11, 7));
    EXPECT_EQ(Result(), 0);
    EXPECT_EQ(Term(11).retries, 1);
}

TEST_F(EngineTest, DataAnswerIsStoredAcknowledgedAndRepeatsAreDropped) {
    struct Step {
        uint8_t sequence;
        const char* data;
        bool stored;
    };
    const Step steps[] = {
        {5, "first", true},  {5, "first", false},  // our 06 was lost: sent again
        {6, "second", true}, {0, "zero", true},    // 0 is always new
        {0, "zero", true},   {6, "again6", true},  // 6 differs from the last (0)
    };
    int stored = 0;
    for (const Step& s : steps) {
        ASSERT_EQ(Submit(12, kKindPoll), 0);
        line_.Take();
        Feed(DataAnswer(12, kKindData, s.sequence, Text(s.data)));
        std::vector<LineWrite> writes = line_.Take();
        ASSERT_EQ(writes.size(), 1u) << s.data;
        EXPECT_EQ(writes[0], (LineWrite{LineWrite::kWrite, {0x06}})) << s.data;
        EXPECT_EQ(Result(), 0);
        if (s.stored) ++stored;
        EXPECT_EQ(RingMessages(M().receiveBuffer), stored) << s.data;
    }
    EXPECT_EQ(TakeReceived(M()), Text("12first"));
    EXPECT_EQ(Term(12).polls, 6);
    EXPECT_EQ(Term(12).dataAnswers, 6);
}

TEST_F(EngineTest, DataAnswerOfLengthZeroEndsAtOnceWithoutAcknowledgement) {
    ASSERT_EQ(Submit(8, kKindPoll), 0);
    line_.Take();
    // With length zero the frame ends after its 8 header bytes: neither data nor a data check
    // follows.
    Feed(AnswerHeader(8, kKindData, 3, 0));
    EXPECT_EQ(Status(), kLinkDone);
    EXPECT_TRUE(line_.Take().empty());
    EXPECT_EQ(RingMessages(M().receiveBuffer), 0);
    // The answer carried sequence 3, yet the number kept for terminal 8 is unchanged.
    EXPECT_EQ(M().lastSequenceIn[8], 0);  // no sequence test either
}

TEST_F(EngineTest, OtherAnswerKindsAreStoredWithoutAcknowledgement) {
    ASSERT_EQ(Submit(8, kKindPoll), 0);
    line_.Take();
    Feed(DataAnswer(8, 7, 9, Text("seven")));
    EXPECT_TRUE(line_.Take().empty());
    EXPECT_EQ(TakeReceived(M()), Text("08seven"));
}

TEST_F(EngineTest, AnswerIsFiledUnderTheAddressAskedNotTheOneInTheFrame) {
    ASSERT_EQ(Submit(7, kKindPoll), 0);
    Feed(DataAnswer(31, kKindData, 1, Text("x")));
    EXPECT_EQ(TakeReceived(M()), Text("07x"));
    // The address in the frame is kept for inspection, but the stored message and its digits go by
    // the terminal that was polled.
    EXPECT_EQ(M().answerAddress, 31);
}

TEST_F(EngineTest, HeaderCrcErrorWaitsForAQuietLine) {
    Make(1, 1);
    ASSERT_EQ(Submit(5, kKindPoll), 0);
    Bytes answer = DataAnswer(5, kKindData, 1, Text("data"));
    // Byte 6 is the first of the two header check bytes. With a bad header the length can't be
    // relied on, so the engine discards what follows until the line falls quiet.
    answer[6] ^= 0xFF;
    Feed(answer);
    EXPECT_EQ(State(), NetmEngineStateId::kDrain);
    // Every byte restarts the count of 150 quiet cycles, even 0x01, which would otherwise start an
    // answer. Five rounds of 149 cycles thus pass without ending the attempt.
    for (int i = 0; i < 5; ++i) {  // noise keeps the line busy
        Cycles(149);
        Feed({0x01});
    }
    Cycles(149);
    EXPECT_EQ(Status(), kLinkBusy);
    Cycles(1);
    EXPECT_EQ(Result(), NETM_HEADER_CRC);
    EXPECT_EQ(Term(5).lastAttempt, NETM_HEADER_CRC);
    EXPECT_EQ(RingMessages(M().receiveBuffer), 0);
}

TEST_F(EngineTest, DataCrcErrorRetriesWithoutStoring) {
    Make(1, 2);
    ASSERT_EQ(Submit(5, kKindPoll), 0);
    line_.Take();
    Bytes answer = DataAnswer(5, kKindData, 1, Text("data"));
    answer.back() ^= 0x01;
    Feed(answer);
    EXPECT_EQ(RingMessages(M().receiveBuffer), 0);
    EXPECT_EQ(line_.TakeFrames().size(), 1u);  // no 06 for a bad answer, a new poll
    Feed(DataAnswer(5, kKindData, 1, Text("data")));
    EXPECT_EQ(TakeReceived(M()), Text("05data"));
    EXPECT_EQ(Term(5).retries, 1);
    // The error of the first try stays in lastAttempt although the transaction as a whole
    // succeeded.
    EXPECT_EQ(Term(5).lastAttempt, NETM_DATA_CRC);
}

TEST_F(EngineTest, AnswerThatStopsHalfWayFails) {
    Make(1, 1);
    ASSERT_EQ(Submit(5, kKindPoll), 0);
    Bytes answer = DataAnswer(5, kKindData, 1, Text("data"));
    // Leaves the 8 header bytes and 2 of the 4 data bytes.
    answer.resize(10);
    Feed(answer);
    EXPECT_EQ(State(), NetmEngineStateId::kAnswerData);
    Cycles(150);
    EXPECT_EQ(Result(), NETM_NO_ANSWER);
    EXPECT_EQ(RingMessages(M().receiveBuffer), 0);
}

// An answer cut short in any state after its start byte ends the attempt one
// answer gap after its last byte, with -112; nothing is stored or acknowledged.
TEST_F(EngineTest, AnswerCutShortInEveryStateFailsAfterOneGap) {
    using S = NetmEngineStateId;
    const Bytes data = DataAnswer(5, kKindData, 1, Text("data"));  // 8 + 4 + 2
    const Bytes value = PollValueAnswer(5, 0x1234);                // 8 + 2 + 2
    struct Cut {
        const Bytes* answer;
        size_t bytes;
        S state;
    };
    // Each state is the one waiting for the next byte. After 4 bytes it is kAnswerLength, and it
    // still is after 5, because the length takes two bytes.
    const Cut cuts[] = {
        {&data, 1, S::kAnswerAddress},    {&data, 2, S::kAnswerKind},
        {&data, 3, S::kAnswerSequence},   {&data, 4, S::kAnswerLength},
        {&data, 5, S::kAnswerLength},     {&data, 6, S::kHeaderCheck},
        {&data, 7, S::kHeaderCheck},      {&data, 8, S::kAnswerData},
        {&data, 11, S::kAnswerData},      {&data, 12, S::kDataCheck},
        {&data, 13, S::kDataCheck},       {&value, 8, S::kPollValue},
        {&value, 9, S::kPollValue},       {&value, 10, S::kPollValueCheck},
        {&value, 11, S::kPollValueCheck},
    };
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.bytes);
        Make(1, 1);
        ASSERT_EQ(Submit(5, kKindPoll), 0);
        line_.Take();
        Feed(Bytes(c.answer->begin(), c.answer->begin() + static_cast<long>(c.bytes)));
        EXPECT_EQ(State(), c.state);
        // No cycle passes while the bytes are fed, so the gap runs its full 150 cycles from the
        // last byte, even for the first poll value byte, which doesn't restart it.
        Cycles(149);
        EXPECT_EQ(Status(), kLinkBusy);
        Cycles(1);
        EXPECT_EQ(Result(), NETM_NO_ANSWER);
        EXPECT_EQ(Term(5).lastAttempt, NETM_NO_ANSWER);
        EXPECT_EQ(RingMessages(M().receiveBuffer), 0);
        EXPECT_TRUE(line_.Take().empty());
    }
}

TEST_F(EngineTest, FirstPollValueByteDoesNotRestartTheGap) {
    Make(1, 1);
    ASSERT_EQ(Submit(5, kKindPoll), 0);
    const Bytes value = PollValueAnswer(5, 0x1234);
    Feed(Bytes(value.begin(), value.begin() + 8));  // the header arms the gap
    Cycles(100);
    // Fed 100 cycles after the header, this byte leaves the count alone, so 49 + 1 more cycles
    // complete the 150.
    Feed({value[8]});
    Cycles(49);
    EXPECT_EQ(State(), NetmEngineStateId::kPollValue);
    Cycles(1);  // 150 cycles after the header, not after the value byte
    EXPECT_EQ(Result(), NETM_NO_ANSWER);
}

TEST_F(EngineTest, ReceiveBufferTooSmallGives111AndKeepsTheBuffer) {
    // Room for one 3-byte answer (7 bytes) and not for a second one.
    Make(1, 1, 1024, 10);
    ASSERT_EQ(Submit(5, kKindPoll), 0);
    Feed(DataAnswer(5, kKindData, 1, Text("abc")));
    ASSERT_EQ(RingMessages(M().receiveBuffer), 1);
    ASSERT_EQ(Submit(5, kKindPoll), 0);
    line_.Take();
    Feed(DataAnswer(5, kKindData, 2, Text("def")));
    EXPECT_EQ(State(), NetmEngineStateId::kDrain);
    EXPECT_TRUE(line_.Take().empty());  // not acknowledged: the terminal keeps it
    Cycles(150);
    EXPECT_EQ(Result(), NETM_RX_FULL);
    EXPECT_EQ(RingMessages(M().receiveBuffer), 1);
    // The second answer would have brought the ring to 14 bytes of its 10. Nothing of it remains:
    // the 7 bytes are those of the first.
    EXPECT_EQ(RingUsed(M().receiveBuffer), 7u);
    EXPECT_EQ(TakeReceived(M()), Text("05abc"));
}

TEST_F(EngineTest, ReceiveBufferWithFewerThan3FreeBytesRefusesAtOnce) {
    Make(1, 1, 1024, 2);
    ASSERT_EQ(Submit(5, kKindStatus), 0);
    // Only the header is fed, which shows that the refusal comes before any data byte arrives.
    Feed(AnswerHeader(5, 0, 0, 1));
    EXPECT_EQ(State(), NetmEngineStateId::kDrain);
    Cycles(150);
    EXPECT_EQ(Result(), NETM_RX_FULL);
}

TEST_F(EngineTest, AnswerTooLongForTheMessageLengthIsRefused) {
    // m = n + 2 must fit its 16 bits; a longer answer would be stored under a
    // wrapped length and break every message after it.
    for (uint16_t n : {65534, 65535}) {
        // The ring has room for either answer, so only the length rule can refuse them: 65534 + 2
        // would wrap to 0, and 65535 + 2 to 1.
        Make(1, 1, 1024, 70000);
        ASSERT_EQ(Submit(5, kKindPoll), 0);
        Feed(DataAnswer(5, 7, 0, Bytes(n, 'x')));
        EXPECT_EQ(State(), NetmEngineStateId::kDrain) << n;
        Cycles(150);
        EXPECT_EQ(Result(), NETM_RX_FULL) << n;
        EXPECT_EQ(RingMessages(M().receiveBuffer), 0) << n;
        EXPECT_EQ(RingUsed(M().receiveBuffer), 0u) << n;
    }
    // The longest answer that fits is stored whole.
    ASSERT_EQ(Submit(5, kKindPoll), 0);
    Feed(DataAnswer(5, 7, 0, Bytes(65533, 'y')));
    EXPECT_EQ(Result(), 0);
    EXPECT_EQ(QVnetmRxMsgBytes(kPort), 65535);
    // The longest message takes 65533 data bytes, 2 address digits and the 2 length bytes: 65537
    // in the ring.
    EXPECT_EQ(RingUsed(M().receiveBuffer), 65537u);
}

// ---- polling ---------------------------------------------------------------

TEST_F(EngineTest, WeightsChooseTheOrderOfPolls) {
    M().pollWeights[1] = 2;
    M().pollWeights[3] = 1;
    M().pollInterval = 1;
    // Zero arms the poll counter, and with an interval of 1 every cycle is then a tick.
    M().pollCounter = 0;
    std::vector<int> polled;
    for (int tick = 0; tick < 9; ++tick) {
        Cycles(1);
        for (const Bytes& f : line_.TakeFrames()) {
            polled.push_back(f[1]);
            Feed(PollValueAnswer(f[1], 0));  // free the line for the next tick
        }
    }
    EXPECT_EQ(polled, (std::vector<int>{1, 1, 3, 1, 1, 3, 1, 1, 3}));
}

TEST_F(EngineTest, PollTickWaitsForAFreeLineAndAllZeroWeightsQueueNothing) {
    M().pollInterval = 2;
    M().pollCounter = 0;
    Cycles(10);
    EXPECT_TRUE(line_.Take().empty());
    // Ten cycles held five ticks, but with no terminal to poll the cursor has not moved.
    EXPECT_EQ(M().pollCursor, 0);
    EXPECT_NE(M().pollCounter, kNetmNotArmed);  // polling still runs

    M().pollWeights[2] = 1;
    ASSERT_EQ(Submit(9, kKindMessage, Text("m")), 0);
    line_.Take();
    Cycles(6);  // ticks while the message waits for its 06: no poll is used up
    EXPECT_TRUE(line_.Take().empty());
    EXPECT_EQ(M().pollRemaining, 1);
    Feed({0x06});
    Cycles(2);
    auto frames = line_.TakeFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0][1], 2);
}

// One worker cycle: the waiting bytes, then the time-out, then the poll tick.
TEST_F(EngineTest, WorkerCycleTakesBytesThenTheTimeOutThenThePollTick) {
    // An acknowledgement waiting in the cycle in which the wait runs out wins.
    ASSERT_EQ(Submit(1, kKindMessage, Text("m")), 0);
    line_.Take();
    Cycles(149);
    line_.Feed({0x06});
    Pass();
    EXPECT_EQ(Result(), 0);
    EXPECT_EQ(Term(1).retries, 0);
    EXPECT_TRUE(line_.Take().empty());

    // A time-out that ends a transaction frees the line for the tick of that cycle.
    Make(1, 1);
    M().pollWeights[2] = 1;
    ASSERT_EQ(Submit(1, kKindMessage, Text("m")), 0);
    line_.Take();
    M().pollInterval = 150;
    M().pollCounter = 0;
    Cycles(149);
    EXPECT_TRUE(line_.Take().empty());
    Pass();
    EXPECT_EQ(Term(1).failures, 1);
    auto frames = line_.TakeFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0][1], 2);
    EXPECT_EQ(frames[0][2], kKindPoll);
}

// ---- clearing the buffers during a transaction ------------------------------

TEST_F(EngineTest, SendBufferClearedDuringATransactionIsNotResent) {
    ASSERT_EQ(Submit(1, kKindMessage, Text("old")), 0);
    ASSERT_EQ(Submit(1, kKindMessage, Text("old2")), 0);
    line_.Take();
    // Removes "old2", which was still waiting, and also the stored copy of "old", whose frame is
    // already on the line.
    ASSERT_EQ(QVnetmTxBufClear(kPort), 0);
    EXPECT_EQ(QVnetmTxBufCount(kPort), 0);
    ASSERT_EQ(Submit(1, kKindMessage, Text("new")), 0);
    EXPECT_TRUE(line_.Take().empty());  // the line is still busy with "old"
    Cycles(150);                        // no acknowledgement: not sent again
    EXPECT_EQ(Term(1).lastAttempt, NETM_NO_ACK);
    // The limit of three tries is not used up: with its copy gone, "old" fails after one wait, and
    // the same cycle puts "new" on the line.
    EXPECT_EQ(Term(1).failures, 1);
    auto frames = line_.TakeFrames();
    ASSERT_EQ(frames.size(), 1u);
    // The data lies between the 8 header bytes and the 2 check bytes at the end.
    EXPECT_EQ(Bytes(frames[0].begin() + 8, frames[0].end() - 2), Text("new"));
    Feed({0x06});
    EXPECT_EQ(RingMessages(M().sendBuffer), 0);
    EXPECT_EQ(RingUsed(M().sendBuffer), 0u);
}

TEST_F(EngineTest, ReceiveBufferClearedWhileAnAnswerIsStoredDropsIt) {
    ASSERT_EQ(Submit(1, kKindPoll), 0);
    Feed(DataAnswer(1, kKindData, 1, Text("kept")));
    ASSERT_EQ(Submit(1, kKindPoll), 0);
    line_.Take();
    Bytes answer = DataAnswer(1, kKindData, 2, Text("dropped"));
    Feed(Bytes(answer.begin(), answer.begin() + 11));
    ASSERT_EQ(QVnetmRxBufClear(kPort), 0);
    Feed(Bytes(answer.begin() + 11, answer.end()));
    // Still checked and acknowledged, so the terminal will not send it again.
    EXPECT_EQ(line_.Take(), (std::vector<LineWrite>{{LineWrite::kWrite, {0x06}}}));
    EXPECT_EQ(Result(), 0);
    EXPECT_EQ(QVnetmRxBufCount(kPort), 0);
    EXPECT_EQ(QVnetmRxBufBytes(kPort), 0);
    // The ring is whole: the next answer is stored as usual.
    ASSERT_EQ(Submit(1, kKindPoll), 0);
    Feed(DataAnswer(1, kKindData, 3, Text("next")));
    EXPECT_EQ(TakeReceived(M()), Text("01next"));
}

}  // namespace
}  // namespace dirir::test
