// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The receiver: which frames are delivered, acknowledged, refused or dropped.
#include <gtest/gtest.h>

#include "radio_fixture.h"

namespace dirir::test {
namespace {

// Takes the oldest text out of the receive buffer. An entry is a two-byte length, low byte first,
// and then the text, so "EV 1,2" is stored as 6, 0 and six characters. An empty buffer gives an
// empty string.
std::string ReceivedText(RFnetState* link) {
    std::string text;
    if (RingCount(link->receiveBuffer) == 0 || !RingBeginRead(link->receiveBuffer)) return text;
    int lo = RingGet(link->receiveBuffer);
    int hi = RingGet(link->receiveBuffer);
    for (int i = 0; i < (lo | (hi << 8)); ++i)
        text.push_back(static_cast<char>(RingGet(link->receiveBuffer)));
    RingCommitRead(link->receiveBuffer);
    return text;
}

TEST(RadioReceive, DataFrameIsDeliveredAndAcknowledged) {
    LinkOnFakePort f;
    f.Receive(DataFrame(5, "RM 3,1,\"hi\""));
    EXPECT_EQ(ReceivedText(f.link), "RM 3,1,\"hi\"");
    EXPECT_EQ(f.port.Writes(), std::vector<std::string>{AckFrame('A', 5)});
    EXPECT_EQ(f.link->lastAcceptedSeq, 5);
}

// The repeat is recognised by its sequence number, 9 being the last one accepted. It still needs
// an answer, since a station that missed the first acknowledgement would send the frame again.
// RingCount counts texts, not bytes.
TEST(RadioReceive, RepeatIsAcknowledgedButNotDeliveredAgain) {
    LinkOnFakePort f;
    f.Receive(DataFrame(9, "EV 1,2"));
    f.Receive(DataFrame(9, "EV 1,2"));
    EXPECT_EQ(RingCount(f.link->receiveBuffer), 1);
    EXPECT_EQ(f.port.Writes().size(), 2u);
    EXPECT_EQ(f.port.Writes()[1], AckFrame('A', 9));
}

// Sequence 0 is exempt from the repeat check, so two equal frames give two texts.
TEST(RadioReceive, SequenceZeroIsAlwaysDelivered) {
    LinkOnFakePort f;
    f.Receive(DataFrame(0, "EV 1,2"));
    f.Receive(DataFrame(0, "EV 1,2"));
    EXPECT_EQ(RingCount(f.link->receiveBuffer), 2);
}

TEST(RadioReceive, BadCrcIsAnsweredNAndNotDelivered) {
    LinkOnFakePort f;
    std::string frame = DataFrame(4, "EV 1,2");
    // Data starts at index 8, after "MD", two sequence digits and four length digits. Index 9 is
    // the "V", which becomes "W" while the CRC stays as built.
    frame[9] ^= 0x01;  // a data byte
    f.Receive(frame);
    EXPECT_EQ(RingCount(f.link->receiveBuffer), 0);
    EXPECT_EQ(f.port.Writes(), std::vector<std::string>{AckFrame('N', 4)});
    EXPECT_EQ(AckFrame('N', 4).substr(0, 4), "MN04");
}

TEST(RadioReceive, LengthLimitIs540) {
    struct Case {
        std::size_t length;
        int delivered;
        std::size_t answers;
    } cases[] = {{540, 1, 1}, {541, 0, 0}};
    for (const Case& c : cases) {
        LinkOnFakePort f;
        // The text has no "M" in it, so nothing behind the 541 header can look like the start of a
        // new frame. The overlong frame gets no answer at all, not even an N.
        std::string text = "EV" + std::string(c.length - 2, 'x');
        f.Receive(DataFrame(1, text));
        EXPECT_EQ(RingCount(f.link->receiveBuffer), c.delivered) << c.length;
        EXPECT_EQ(f.port.Writes().size(), c.answers) << c.length;
        EXPECT_TRUE(ReceiverIdle(*f.link)) << c.length;
    }
}

TEST(RadioReceive, EmptyFrameIsAnUnrecognisedReply) {
    LinkOnFakePort f;
    f.Queue(kKindGetConfig, "VP\r");
    // The command frame is already written at this point. It is taken away so that only the answer
    // to the empty frame is left to compare.
    f.port.TakeWrites();
    f.Receive(DataFrame(1, ""));
    EXPECT_EQ(DataFrame(1, "").substr(0, 8), "MD010000");
    EXPECT_EQ(f.port.Writes(), std::vector<std::string>{AckFrame('A', 1)});
    EXPECT_EQ(f.link->commandStatus, -1);
}

TEST(RadioReceive, LowerCaseHexIsAccepted) {
    LinkOnFakePort f;
    std::string frame = DataFrame(0xAB, "EV 1,2");
    auto lower = [](char& c) {
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c + 32);
    };
    // Indexes 2 to 7 are the sequence and length digits, the last four the CRC. The data between
    // keeps its case, because the leading letters of a text are matched in upper case.
    for (std::size_t i = 2; i < 8; ++i) lower(frame[i]);
    for (std::size_t i = frame.size() - 4; i < frame.size(); ++i) lower(frame[i]);
    EXPECT_EQ(frame.substr(0, 4), "MDab");
    f.Receive(frame);
    EXPECT_EQ(RingCount(f.link->receiveBuffer), 1);
    ASSERT_EQ(f.port.Writes().size(), 1u);
    EXPECT_EQ(f.port.Writes()[0], AckFrame('A', 0xAB));  // answered in upper case
}

// A malformed frame gets no N, unlike one with a wrong CRC. In "MMD" the second M ends the attempt
// instead of starting a new frame, so the frame it begins is lost too.
TEST(RadioReceive, BrokenFramesReturnToIdle) {
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"M M D", "MMD" + DataFrame(1, "EV 1,2").substr(2)},
        {"bad type", "MX01"},
        {"bad sequence digit", "MDG1"},
        {"bad length digit", "MD01000Z"},
        {"bad crc digit", DataFrame(1, "EV 1,2").substr(0, 14) + "Q"},
    };
    for (const Case& c : cases) {
        LinkOnFakePort f;
        f.Receive(c.bytes);
        EXPECT_EQ(RingCount(f.link->receiveBuffer), 0) << c.name;
        EXPECT_TRUE(f.port.Writes().empty()) << c.name;
        // The receiver is back in Idle: a whole frame now goes through.
        f.Receive(DataFrame(2, "EV 3,4"));
        EXPECT_EQ(ReceivedText(f.link), "EV 3,4") << c.name;
    }
}

TEST(RadioReceive, PauseBetweenBytesDropsTheFrame) {
    LinkOnFakePort f;
    std::string frame = DataFrame(1, "EV 1,2");
    f.Receive(frame.substr(0, 9));
    // A byte restarts the pause count: 19 cycles pass, a byte arrives, and only 20 further cycles
    // without one drop the frame. The bytes sent after that are ignored as lying outside a frame.
    f.Cycles(19);
    f.Receive(frame.substr(9, 1));  // still in time: re-armed
    f.Cycles(20);                   // too long
    f.Receive(frame.substr(10));
    EXPECT_EQ(RingCount(f.link->receiveBuffer), 0);
    EXPECT_TRUE(f.port.Writes().empty());
}

TEST(RadioReceive, BytesOutsideAFrameAreIgnored) {
    LinkOnFakePort f;
    f.Receive("\r\nnoise\x01\xff");
    f.Receive(DataFrame(1, "EV 1,2"));
    EXPECT_EQ(ReceivedText(f.link), "EV 1,2");
}

TEST(RadioReceive, WorkerCycleDrainsThePort) {
    LinkOnFakePort f;
    f.port.FeedText(DataFrame(1, "EV 1,2") + DataFrame(2, "MT 4,5"));
    f.Cycles(1);
    EXPECT_EQ(RingCount(f.link->receiveBuffer), 2);
    EXPECT_EQ(f.port.Unread(), 0u);
}

TEST(RadioReceive, FullReceiveBufferDropsUnsolicitedTexts) {
    LinkOnFakePort f(3, 2048, 10);
    f.Receive(DataFrame(1, "EV 1,2"));  // 8 bytes
    // The first text took 2 length bytes and 6 characters of the 10, which leaves 2 for a text
    // that needs 8.
    f.Receive(DataFrame(2, "EV 1,3"));  // no room
    EXPECT_EQ(RingCount(f.link->receiveBuffer), 1);
    EXPECT_EQ(f.port.Writes().size(), 2u);  // both acknowledged all the same
}

}  // namespace
}  // namespace dirir::test
