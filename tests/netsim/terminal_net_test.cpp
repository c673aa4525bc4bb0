// The simulated terminals, driven by hand-built master frames over a pty.
#include "line_fixture.h"

namespace dirir::sim::testing {
namespace {

TEST(TermCrc, ArcCheckValueAndFrames) {
    const char* digits = "123456789";
    EXPECT_EQ(TermCrc16(reinterpret_cast<const uint8_t*>(digits), 9), 0xBB3D);
    // Frames whose bytes are known from the master's side of the line.
    EXPECT_EQ(Hex(MasterFrame(5, 1, 0)), Hex(B({0x01, 0x05, 0x01, 0, 0, 0, 0xCC, 0x2D})));
    EXPECT_EQ(Hex(MasterFrame(7, 5, 0)), Hex(B({0x01, 0x07, 0x05, 0, 0, 0, 0xB4, 0xDD})));
    EXPECT_EQ(Hex(MasterFrame(3, 2, 0, Text("abc"))),
              Hex(B({0x01, 0x03, 0x02, 0, 0x03, 0, 0x44, 0x99, 0x61, 0x62, 0x63, 0x38, 0x97})));
}

using Terminals = LineTest;

TEST_F(Terminals, EmptyPollAnswersPollValue) {
    net_.SetPollValue(5, 0x1234);
    EXPECT_EQ(Hex(Exchange(B({0x01, 0x05, 0x01, 0, 0, 0, 0xCC, 0x2D}), 12)),
              Hex(B({0x01, 0x05, 0x03, 0x00, 0x00, 0x00, 0xCD, 0x95, 0x34, 0x12, 0x96, 0xCD})));
    EXPECT_EQ(net_.Counters(5).polls, 1u);
    EXPECT_EQ(net_.Counters(5).pollValueAnswers, 1u);
}

TEST_F(Terminals, MessageIsAcknowledgedAndRecorded) {
    EXPECT_EQ(Hex(Exchange(B({0x01, 0x03, 0x02, 0, 0x03, 0, 0x44, 0x99, 0x61, 0x62, 0x63, 0x38,
                              0x97}),
                           1)),
              "06 ");
    ASSERT_EQ(net_.Messages(3).size(), 1u);
    EXPECT_EQ(net_.Messages(3)[0], Text("abc"));
    EXPECT_TRUE(net_.Commands(3).empty());  // no carriage return: a plain message
}

TEST_F(Terminals, AttentionIsAcknowledgedAndSetsRemote) {
    EXPECT_EQ(Hex(Exchange(B({0x01, 0x07, 0x05, 0, 0, 0, 0xB4, 0xDD}), 1)), "06 ");
    EXPECT_TRUE(net_.State(7).remote);
    EXPECT_EQ(net_.Counters(7).attentions, 1u);
}

TEST_F(Terminals, DataAnswerRepeatsUntilAcknowledged) {
    ASSERT_TRUE(net_.QueueAnswer(4, Text("xyz")));
    const Bytes poll = MasterFrame(4, 1, 0);
    const Bytes answer = B({0x01, 0x04, 0x04, 0x01, 0x03, 0x00, 0xA0, 0x11, 0x78, 0x79, 0x7A,
                            0x22, 0x6A});
    EXPECT_EQ(Hex(Exchange(poll, answer.size())), Hex(answer));
    // No 06 from the master: the next poll brings the same answer, same sequence.
    EXPECT_EQ(Hex(Exchange(poll, answer.size())), Hex(answer));
    Send(B({0x06}));
    ASSERT_TRUE(net_.WaitUntil([&] { return net_.Counters(4).acksReceived == 1; }, 2000));
    EXPECT_EQ(Hex(Exchange(poll, 12)), Hex(PollValueFrame(4, 0)));
    TerminalCounters c = net_.Counters(4);
    EXPECT_EQ(c.dataAnswers, 1u);
    EXPECT_EQ(c.repeatedAnswers, 1u);
    EXPECT_EQ(net_.State(4).nextSequence, 2);
}

}  // namespace
}  // namespace dirir::sim::testing
