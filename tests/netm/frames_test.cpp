// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The frames on the line, byte for byte, and their CRC.
#include "engine_fixture.h"

namespace dirir::test {
namespace {

// 0xBB3D is the well-known check value of CRC-16/ARC for these nine digits. Stepping byte by byte
// from 0 must reach the same value, so the register starts at 0 and the block function applies no
// final change that the step lacks.
TEST(Crc16Arc, CheckValueAndStepAgree) {
    const Bytes digits = Text("123456789");
    EXPECT_EQ(Crc16Arc(digits.data(), digits.size()), 0xBB3D);
    uint16_t crc = 0;
    for (uint8_t b : digits) crc = Crc16ArcStep(crc, b);
    EXPECT_EQ(crc, 0xBB3D);
    // With length 0 no byte is read, so the null pointer is allowed and the start value 0 comes
    // back.
    EXPECT_EQ(Crc16Arc(nullptr, 0), 0);
}

using FrameTest = EngineTest;

// A frame without data is six header bytes and their CRC, low byte first: here 0x01, terminal 5,
// kind 1 and three zeros.
TEST_F(FrameTest, PollToTerminal5) {
    ASSERT_EQ(Submit(5, kKindPoll), 0);
    EXPECT_EQ(line_.TakeFrames(), (std::vector<Bytes>{{0x01, 0x05, 0x01, 0, 0, 0, 0xCC, 0x2D}}));
}

TEST_F(FrameTest, AttentionToTerminal7) {
    ASSERT_EQ(Submit(7, kKindAttention), 0);
    EXPECT_EQ(line_.TakeFrames(), (std::vector<Bytes>{{0x01, 0x07, 0x05, 0, 0, 0, 0xB4, 0xDD}}));
}

TEST_F(FrameTest, MessagesCarryPerTerminalSequence) {
    ASSERT_EQ(Submit(3, kKindMessage, Text("abc")), 0);
    EXPECT_EQ(line_.TakeFrames(), (std::vector<Bytes>{{0x01, 0x03, 0x02, 0x00, 0x03, 0x00, 0x44,
                                                       0x99, 'a', 'b', 'c', 0x38, 0x97}}));
    // The 0x06 byte acknowledges the message. That ends the transaction and lets the next
    // submission go out on the line.
    Feed({0x06});
    EXPECT_EQ(Status(), kLinkDone);

    // The next message to 3 carries sequence 1; terminal 4 starts at 0.
    ASSERT_EQ(Submit(3, kKindMessage, Text("abc")), 0);
    auto frames = line_.TakeFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0][3], 0x01);
    Feed({0x06});
    ASSERT_EQ(Submit(4, kKindMessage, Text("x")), 0);
    frames = line_.TakeFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0][1], 4);
    EXPECT_EQ(frames[0][3], 0x00);
}

TEST_F(FrameTest, MessageWithoutDataHasNoDataCrc) {
    ASSERT_EQ(Submit(3, kKindMessage), 0);
    auto frames = line_.TakeFrames();
    ASSERT_EQ(frames.size(), 1u);
    // Eight bytes are the header and its CRC alone; an empty message gets no second CRC.
    EXPECT_EQ(frames[0].size(), 8u);
    EXPECT_EQ(frames[0][2], kKindMessage);
}

TEST_F(FrameTest, LargestMessageFillsOneFrame) {
    Make(1, 3, 4096, 1024);
    Bytes data(kNetmMaxData);
    // The factor 7 is odd, so the pattern runs through 256 different values before it repeats, and
    // a shifted or partly copied block shows up in the comparison.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    ASSERT_EQ(Submit(1, kKindMessage, data), 0);
    auto frames = line_.TakeFrames();
    ASSERT_EQ(frames.size(), 1u);
    // The whole frame is 8 bytes of header with CRC, 1014 of data and 2 of data CRC, 1024
    // together, so the data CRC sits at 1022 and 1023.
    ASSERT_EQ(frames[0].size(), size_t(kNetmFrameMax));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), frames[0].begin() + 8));
    uint16_t crc = Crc16Arc(data.data(), data.size());
    EXPECT_EQ(frames[0][1022], crc & 0xFF);
    EXPECT_EQ(frames[0][1023], crc >> 8);
    EXPECT_EQ(Submit(1, kKindMessage, Bytes(kNetmMaxData + 1)), NETM_TOO_LONG);
}

TEST_F(FrameTest, StatusRequestFrame) {
    ASSERT_EQ(Submit(32, kKindStatus), 0);
    auto frames = line_.TakeFrames();
    ASSERT_EQ(frames.size(), 1u);
    Bytes header(frames[0].begin(), frames[0].begin() + 6);
    EXPECT_EQ(header, (Bytes{0x01, 32, 0, 0, 0, 0}));
    uint16_t crc = Crc16Arc(header.data(), 6);
    EXPECT_EQ(frames[0][6], crc & 0xFF);
    EXPECT_EQ(frames[0][7], crc >> 8);
}

}  // namespace
}  // namespace dirir::test
