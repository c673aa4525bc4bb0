// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The transmit side: frame bytes, sequence numbers, retransmission limits,
// acknowledgement supervision and the send buffer around them.
#include <gtest/gtest.h>

#include "radio_fixture.h"
#include "rfnet/crc16_xmodem.h"
#include "rfnet/hex_fields.h"

namespace dirir::test {
namespace {

// Characters 2 and 3 of a frame carry its sequence number as two hex digits, so "MD000003RV\rB7E2"
// gives "00".
std::string Seq(const std::string& frame) {
    return frame.substr(2, 2);
}

TEST(RadioCrc, CheckValueAndHexDigits) {
    const char* check = "123456789";
    // 0x31C3 is the published check value of CRC-16/XMODEM for these nine characters; the length 9
    // leaves out the terminating zero.
    EXPECT_EQ(Crc16(reinterpret_cast<const uint8_t*>(check), 9), 0x31C3);
    uint8_t out[4];
    // The array has room for four digits and no terminator, which is why the string below is built
    // with an explicit length.
    PutHex16(out, 0xB7E2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 4), "B7E2");
    EXPECT_EQ(HexDigitValue('a'), 10);
    EXPECT_EQ(HexDigitValue('F'), 15);
    EXPECT_EQ(HexDigitValue('g'), -1);
}

TEST(RadioFrames, VersionQueryWithSequenceZeroIsByteExact) {
    LinkOnFakePort f;
    ASSERT_EQ(f.Queue(kKindVersion, "RV\r"), 0);
    auto writes = f.port.Writes();
    ASSERT_EQ(writes.size(), 1u);
    // The parts are "MD", the number 00, the text length 0003 (the carriage return counts), the
    // text, and the CRC B7E2.
    EXPECT_EQ(writes[0], std::string("MD000003RV\rB7E2"));
    EXPECT_EQ(f.link->transmitState, kTxAwaitingAck);
    EXPECT_EQ(RingCount(f.link->sendBuffer), 1);  // on the air, still in the buffer
}

TEST(RadioFrames, AcknowledgementOfSequenceOneIsByteExact) {
    LinkOnFakePort f;
    // No worker pass is needed for the answer: Receive alone leads to the write. It repeats the
    // number received, 01, followed by its own CRC.
    f.Receive(DataFrame(1, "EV 1,2"));
    auto writes = f.port.Writes();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0], "MA012EDC");
}

TEST(RadioFrames, SequenceStartsAtZeroThenRunsOneTo255AndWrapsToOne) {
    LinkOnFakePort f;
    f.Queue(kKindVersion, "RV\r");
    f.Queue(kKindGetConfig, "VP\r");
    // TakeWrites also empties the capture, so at(0) further down is the next frame sent and not
    // this one again.
    EXPECT_EQ(Seq(f.port.TakeWrites().at(0)), "00");
    f.Receive(AckFrame('A', 0));
    f.Cycles(1);
    EXPECT_EQ(RingCount(f.link->sendBuffer), 1);
    EXPECT_EQ(Seq(f.port.TakeWrites().at(0)), "01");

    f.link->transmitSeq = 255;  // as if the frame on the air were the 255th
    f.Receive(AckFrame('A', 255));
    f.Cycles(1);
    // The number moves on when the acknowledgement is taken, not at the next send: nothing is
    // queued here and it is already 1. Zero is skipped after 255, so only the first frame of a
    // link carries it.
    EXPECT_EQ(f.link->transmitSeq, 1);
    f.Queue(kKindVersion, "RV\r");
    EXPECT_EQ(Seq(f.port.TakeWrites().back()), "01");
}

TEST(RadioFrames, ResendKeepsItsNumberAndFailedFrameLeavesItToTheNext) {
    // With a limit of 2, the frame below gets its first send and one repeat before it is given up.
    LinkOnFakePort f(2);
    f.Queue(kKindVersion, "RV\r");
    f.Receive(AckFrame('A', 0));
    f.Cycles(1);
    f.Queue(kKindGetConfig, "VP\r");  // sequence 1
    // A negative acknowledgement brings the repeat in the next pass, without waiting for the
    // acknowledgement timer.
    f.Receive(AckFrame('N', 1));
    f.Cycles(1);
    f.Cycles(100);  // the second try times out: given up
    auto writes = f.port.TakeWrites();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[1], writes[2]);  // the very same frame again
    EXPECT_EQ(f.link->transmitState, kTxFailed);
    EXPECT_EQ(RingCount(f.link->sendBuffer), 0);
    f.Queue(kKindGetConfig, "VP\r");
    // Number 1 was never acknowledged, so the next message takes it over although the text that
    // first carried it was dropped.
    EXPECT_EQ(Seq(f.port.TakeWrites().at(0)), "01");
}

TEST(RadioFrames, TransmissionLimitCapsTheSends) {
    struct Case {
        int32_t limit;
        // A limit of 0 still sends once; from 1 upwards the limit is the total number of sends,
        // not the number of repeats.
        std::size_t sends;
    } cases[] = {{0, 1}, {1, 1}, {3, 3}, {10, 10}};
    for (const Case& c : cases) {
        LinkOnFakePort f(c.limit);
        f.Queue(kKindVersion, "RV\r");
        // Each send waits 100 cycles, so ten sends use up 1000. The 200 cycles beyond that would
        // show an eleventh.
        f.Cycles(100 * 12);
        EXPECT_EQ(f.port.Writes().size(), c.sends) << "limit " << c.limit;
        EXPECT_EQ(f.link->transmitState, kTxFailed);
        EXPECT_FALSE(f.link->ackTimer.Running());
    }
}

TEST(RadioFrames, AckTimerRunsOutAtTheHundredthCycle) {
    LinkOnFakePort f(2);
    f.Queue(kKindVersion, "RV\r");
    f.Cycles(99);
    EXPECT_EQ(f.port.Writes().size(), 1u);
    f.Cycles(1);
    EXPECT_EQ(f.port.Writes().size(), 2u);
}

TEST(RadioFrames, AckForAnotherNumberChangesNothing) {
    LinkOnFakePort f;
    f.Queue(kKindVersion, "RV\r");
    f.Cycles(5);
    // The frame on the air has number 0, so this acknowledgement with a valid CRC does not belong
    // to it.
    f.Receive(AckFrame('A', 7));
    f.Cycles(1);
    EXPECT_EQ(f.link->transmitState, kTxAwaitingAck);
    // Five cycles before the foreign acknowledgement and one after make 6: it neither stopped nor
    // restarted the timer.
    EXPECT_EQ(f.link->ackTimer.CyclesPassed(f.port.Now()), 6);
    EXPECT_EQ(RingCount(f.link->sendBuffer), 1);
}

TEST(RadioFrames, AckWithBadCrcIsIgnored) {
    LinkOnFakePort f;
    f.Queue(kKindVersion, "RV\r");
    std::string ack = AckFrame('A', 0);
    // Picks a last CRC digit that is certain to differ from the right one, whatever that is.
    ack[7] = ack[7] == '0' ? '1' : '0';
    f.Receive(ack);
    f.Cycles(1);
    EXPECT_EQ(f.link->transmitState, kTxAwaitingAck);
    EXPECT_TRUE(f.port.Writes().size() == 1u);  // no answer to an acknowledgement
}

TEST(RadioFrames, QueuedMessagesGoOutOneByOneAsEachIsAcknowledged) {
    LinkOnFakePort f;
    f.Queue(kKindVersion, "RV\r");
    f.Queue(kKindGetConfig, "VP\r");
    f.Queue(kKindGetRadio, "VR 0\r");
    EXPECT_EQ(f.port.Writes().size(), 1u);
    EXPECT_EQ(RingCount(f.link->sendBuffer), 3);
    EXPECT_EQ(f.link->pendingKind, kKindGetRadio);  // the command queued last
    // Each round acknowledges the head, which frees it and puts the next message on the air with
    // the next number; the third round leaves the buffer empty.
    for (uint8_t seq = 0; seq < 3; ++seq) {
        f.Receive(AckFrame('A', seq));
        f.Cycles(1);
    }
    auto writes = f.port.Writes();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_NE(writes[2].find("VR 0\r"), std::string::npos);
    EXPECT_EQ(RingCount(f.link->sendBuffer), 0);
    EXPECT_EQ(f.link->transmitState, kTxAcknowledged);
}

TEST(RadioFrames, SendBufferFullGives508AndQueuesNothing) {
    LinkOnFakePort f(3, 10);
    EXPECT_EQ(f.Queue(kKindVersion, "12345678"), 0);  // 8 + 2 = 10 bytes
    // Even an empty text needs the 2 bytes that the buffer adds to each message, and none are
    // free.
    EXPECT_EQ(f.Queue(kKindVersion, ""), RFNET_ERR_TX_FULL);
    EXPECT_EQ(RingCount(f.link->sendBuffer), 1);
}

TEST(RadioFrames, ClearWhileAwaitingAckKeepsWhatIsQueuedAfterIt) {
    struct Case {
        const char* name;
        std::string conclusion;  // what ends the cleared frame
        int cycles;
    } cases[] = {{"ack", AckFrame('A', 0), 1}, {"nak", AckFrame('N', 0), 1}, {"timeout", "", 100}};
    for (const Case& c : cases) {
        LinkOnFakePort f;
        f.Queue(kKindVersion, "RV\r");
        // The frame is already on the air, so clearing empties the buffer but the link still waits
        // for that frame to end.
        ClearSendBuffer(*f.link);
        f.Queue(kKindGetConfig, "VP\r");
        f.Queue(kKindGetRadio, "VR 1\r");
        EXPECT_EQ(f.port.Writes().size(), 1u) << c.name;  // still waiting for the first
        f.Receive(c.conclusion);
        f.Cycles(c.cycles);
        // Neither new message may be removed when the cleared frame ends. If that ending took the
        // head out as usual, "VP\r" would be lost unsent.
        EXPECT_EQ(RingCount(f.link->sendBuffer), 2) << c.name;
        auto writes = f.port.Writes();
        ASSERT_EQ(writes.size(), 2u) << c.name;
        EXPECT_NE(writes[1].find("VP\r"), std::string::npos) << c.name;
        // "VP\r" starts its own count at 1 and does not inherit the send of the cleared frame.
        EXPECT_EQ(f.link->transmissions, 1) << c.name;
    }
}

TEST(RadioFrames, HeadTooLongForAFrameIsDroppedAndTheLinkGoesOn) {
    LinkOnFakePort f;
    // A frame adds 12 bytes to its text, so 1012 characters fill exactly 1024 and 1013 would need
    // 1025.
    std::string longest(1012, 'x');
    ASSERT_EQ(f.Queue(kKindVersion, longest), 0);
    ASSERT_EQ(f.port.Writes().size(), 1u);
    EXPECT_EQ(f.port.Writes()[0].size(), 1024u);
    f.Receive(AckFrame('A', 0));
    f.Cycles(1);

    std::string tooLong(1013, 'y');
    f.Queue(kKindVersion, tooLong);
    // The message is dropped as soon as it would be sent; left at the head, it would block
    // everything behind it.
    EXPECT_EQ(RingCount(f.link->sendBuffer), 0);
    EXPECT_EQ(f.link->transmitState, kTxFailed);
    f.Queue(kKindGetConfig, "VP\r");
    auto writes = f.port.Writes();
    ASSERT_EQ(writes.size(), 2u);
    // The dropped message used up no number: the first frame had 0, so this one has 1.
    EXPECT_EQ(writes[1].substr(0, 4), "MD01");
}

TEST(RadioFrames, AckTakenBeforeTheWriteReturnsCounts) {
    // The worker may read the acknowledgement while the sender is still in
    // its write call.
    LinkOnFakePort f;
    // Answering from the responder delivers the acknowledgement inside the write call. It reads
    // transmitSeq there, so the number must be in place before the write begins.
    f.port.SetResponder([&f](FakeLine&, const std::string& written) {
        if (written.compare(0, 2, "MD") == 0) f.Receive(AckFrame('A', f.link->transmitSeq));
    });
    f.Queue(kKindVersion, "RV\r");
    f.Cycles(1);
    // One cycle is far too short for a timeout, so this state can only come from the early
    // acknowledgement. Resetting the outcome after the write would wipe it out.
    EXPECT_EQ(f.link->transmitState, kTxAcknowledged);
    EXPECT_EQ(f.port.Writes().size(), 1u);
}

TEST(RadioFrames, RefusedResendLeavesTheNegativeAckStanding) {
    LinkOnFakePort f;
    f.Queue(kKindVersion, "RV\r");
    f.port.SetWriteResult(-20);
    f.Receive(AckFrame('N', 0));
    f.Cycles(3);  // each cycle tries again
    // The outcome stays 'N' until a repeat is accepted, which is what makes the following passes
    // try again.
    EXPECT_EQ(f.link->ackOutcome, 'N');
    f.port.SetWriteResult(0);
    f.Cycles(1);
    EXPECT_EQ(f.port.Writes().size(), 2u);
    EXPECT_EQ(f.link->ackOutcome, 0);
    EXPECT_EQ(f.link->transmitState, kTxAwaitingAck);
}

TEST(RadioFrames, WriteRefusedKeepsTheMessageForTheNextTrigger) {
    LinkOnFakePort f;
    f.port.SetWriteResult(-20);
    f.Queue(kKindVersion, "RV\r");
    EXPECT_EQ(f.link->transmitState, kTxFailed);
    EXPECT_EQ(RingCount(f.link->sendBuffer), 1);
    // A refused write does not count as a transmission and so takes nothing from the limit.
    EXPECT_EQ(f.link->transmissions, 0);
    f.port.SetWriteResult(0);
    // Queueing another message is the trigger: the one kept at the head goes out first, still with
    // number 0.
    f.Queue(kKindGetConfig, "VP\r");
    auto writes = f.port.Writes();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0], "MD000003RV\rB7E2");
}

TEST(RadioFrames, QueueingMakesTheStatusPendingAndTheReplyTimerEndsIt) {
    LinkOnFakePort f;
    f.Queue(kKindGetConfig, "VP\r");
    EXPECT_EQ(f.link->commandStatus, kStatusPending);
    f.Receive(AckFrame('A', 0));
    // The clock has not moved since the command was queued, so the reply timer runs out at cycle
    // 100: still pending after 99, -1 after one more.
    f.Cycles(99);
    EXPECT_EQ(f.link->commandStatus, kStatusPending);
    f.Cycles(1);
    EXPECT_EQ(f.link->commandStatus, -1);
    // A matching reply that comes late still sets the kind.
    f.Receive(DataFrame(1, "VP NetId=1"));
    EXPECT_EQ(f.link->commandStatus, kKindGetConfig);
}

}  // namespace
}  // namespace dirir::test
