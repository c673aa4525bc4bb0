// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The simulated terminals, driven by hand-built master frames over a pty.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "line_fixture.h"

namespace dirir::sim::testing {
namespace {

// Drives simulated terminals with raw master frames and checks both the bytes that come back and
// what the network recorded. A frame is eight header bytes (0x01, address, kind, sequence, two
// length bytes with the low one first, two CRC bytes); data, if present, follows with two CRC
// bytes of its own. The master sends kinds 0 (status request), 1 (poll), 2 (message) and 5
// (attention). A queued answer of kind 4 stays at the head of its queue until the master sends
// 0x06, so the order of polls and acknowledgements matters throughout. The TCP tests run their own
// network on a loopback port.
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

// The poll value frame has kind 3 and length 0, yet a two-byte value and its CRC follow the
// header: 8 + 2 + 2 = 12 bytes. The value goes out low byte first, so 0x1234 is 34 12.
TEST_F(Terminals, EmptyPollAnswersPollValue) {
    net_.SetPollValue(5, 0x1234);
    EXPECT_EQ(Hex(Exchange(B({0x01, 0x05, 0x01, 0, 0, 0, 0xCC, 0x2D}), 12)),
              Hex(B({0x01, 0x05, 0x03, 0x00, 0x00, 0x00, 0xCD, 0x95, 0x34, 0x12, 0x96, 0xCD})));
    EXPECT_EQ(net_.Counters(5).polls, 1u);
    EXPECT_EQ(net_.Counters(5).pollValueAnswers, 1u);
}

TEST_F(Terminals, MessageIsAcknowledgedAndRecorded) {
    EXPECT_EQ(Hex(Exchange(
                  B({0x01, 0x03, 0x02, 0, 0x03, 0, 0x44, 0x99, 0x61, 0x62, 0x63, 0x38, 0x97}), 1)),
              "06 ");
    // Read straight after the 06 without waiting, so the test relies on the message being recorded
    // before its acknowledgement goes out.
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
    // With no kind given the answer goes out as kind 4, and the first one from this terminal
    // carries sequence 1.
    ASSERT_TRUE(net_.QueueAnswer(4, Text("xyz")));
    const Bytes poll = MasterFrame(4, 1, 0);
    const Bytes answer =
        B({0x01, 0x04, 0x04, 0x01, 0x03, 0x00, 0xA0, 0x11, 0x78, 0x79, 0x7A, 0x22, 0x6A});
    EXPECT_EQ(Hex(Exchange(poll, answer.size())), Hex(answer));
    // No 06 from the master: the next poll brings the same answer, same sequence.
    EXPECT_EQ(Hex(Exchange(poll, answer.size())), Hex(answer));
    Send(B({0x06}));
    // A 06 gets no reply that could be read, so the counter is the sign that it has been handled.
    ASSERT_TRUE(net_.WaitUntil([&] { return net_.Counters(4).acksReceived == 1; }, 2000));
    EXPECT_EQ(Hex(Exchange(poll, 12)), Hex(PollValueFrame(4, 0)));
    TerminalCounters c = net_.Counters(4);
    // The answer went out twice, but the second sending counts as a repeat and not as another data
    // answer.
    EXPECT_EQ(c.dataAnswers, 1u);
    EXPECT_EQ(c.repeatedAnswers, 1u);
    // Both sendings carried number 1, so only one number has been used up.
    EXPECT_EQ(net_.State(4).nextSequence, 2);
}

}  // namespace
}  // namespace dirir::sim::testing

namespace dirir::sim::testing {
namespace {

using Terminals = LineTest;

TEST_F(Terminals, StatusRequestAnswer) {
    // Until a status answer is set, the reply is a bare header of kind 0 with no data, hence 8
    // bytes.
    EXPECT_EQ(Hex(Exchange(MasterFrame(2, 0, 0), 8)), Hex(AnswerFrame(2, 0, 0, {})));
    net_.SetStatusAnswer(2, 6, Text("OK"));
    // Two data bytes bring the data CRC with them: 8 + 2 + 2 = 12.
    EXPECT_EQ(Hex(Exchange(MasterFrame(2, 0, 0), 12)), Hex(AnswerFrame(2, 6, 0, Text("OK"))));
    EXPECT_EQ(net_.Counters(2).statusRequests, 2u);
    EXPECT_EQ(Hex(Quiet()), "");  // no acknowledgement wanted, none sent twice
}

TEST_F(Terminals, EmptyPollModes) {
    net_.SetEmptyPollAnswer(1, EmptyPollAnswer::kNothing);
    Send(MasterFrame(1, 1, 0));
    EXPECT_EQ(Hex(Quiet()), "");
    // The poll is counted even though nothing was sent back.
    EXPECT_EQ(net_.Counters(1).polls, 1u);

    net_.SetEmptyPollAnswer(1, EmptyPollAnswer::kEmptyData);
    // An answer without data has no data CRC either, so the frame ends after its 8 header bytes.
    EXPECT_EQ(Hex(Exchange(MasterFrame(1, 1, 0), 8)), Hex(AnswerFrame(1, 4, 1, {})));
    EXPECT_EQ(net_.State(1).nextSequence, 1);  // an empty answer uses up no number
}

TEST_F(Terminals, SequenceNumbersWrapPast255AndZeroIsUsable) {
    // The number after 255 is 1, not 0. Zero goes out only when it is set by hand, as further
    // down, and is followed by 1 as well.
    net_.SetNextSequence(6, 255);
    for (const char* text : {"a", "b"}) ASSERT_TRUE(net_.QueueAnswer(6, Text(text)));
    const Bytes poll = MasterFrame(6, 1, 0);
    EXPECT_EQ(Hex(Exchange(poll, 11)), Hex(AnswerFrame(6, 4, 255, Text("a"))));
    Send(B({0x06}));
    // No wait is needed between the 06 and this poll: the line keeps their order, so "a" has left
    // the queue before the poll asks for the next answer.
    EXPECT_EQ(Hex(Exchange(poll, 11)), Hex(AnswerFrame(6, 4, 1, Text("b"))));
    Send(B({0x06}));

    net_.SetNextSequence(6, 0);
    ASSERT_TRUE(net_.QueueAnswer(6, Text("c")));
    EXPECT_EQ(Hex(Exchange(poll, 11)), Hex(AnswerFrame(6, 4, 0, Text("c"))));
    Send(B({0x06}));
    // Three answers, three acknowledgements. No poll follows the last 06, so the test waits for it
    // before looking at the sequence.
    ASSERT_TRUE(net_.WaitUntil([&] { return net_.Counters(6).acksReceived == 3; }, 2000));
    EXPECT_EQ(net_.State(6).nextSequence, 1);
}

TEST_F(Terminals, UnacknowledgedKindsGoOutOnce) {
    // Kind 7 is finished once it has been sent: it carries sequence 0, wants no 06, and the next
    // poll finds the queue empty.
    ASSERT_TRUE(net_.QueueAnswer(2, Text("hello"), 7));
    EXPECT_EQ(Hex(Exchange(MasterFrame(2, 1, 0), 15)), Hex(AnswerFrame(2, 7, 0, Text("hello"))));
    EXPECT_EQ(Hex(Exchange(MasterFrame(2, 1, 0), 12)), Hex(PollValueFrame(2, 0)));
}

TEST_F(Terminals, PendingAnswerSurvivesPollsOfOthersAndStrayAcksAreCounted) {
    ASSERT_TRUE(net_.QueueAnswer(1, Text("one")));
    const Bytes answer = AnswerFrame(1, 4, 1, Text("one"));
    EXPECT_EQ(Hex(Exchange(MasterFrame(1, 1, 0), answer.size())), Hex(answer));
    // The master polls someone else: its 06 for terminal 1 is lost for good.
    EXPECT_EQ(Hex(Exchange(MasterFrame(2, 1, 0), 12)), Hex(PollValueFrame(2, 0)));
    Send(B({0x06}));  // acknowledges nothing: terminal 2 sent a poll value
    EXPECT_EQ(Hex(Exchange(MasterFrame(1, 1, 0), answer.size())), Hex(answer));
    Send(B({0x06}));
    ASSERT_TRUE(net_.WaitUntil([&] { return net_.Counters(1).acksReceived == 1; }, 2000));
    // The first 06 is charged to the line and the second to terminal 1, which is why that
    // terminal's own count stops at 1.
    EXPECT_EQ(net_.Line().strayAcks, 1u);
    EXPECT_EQ(net_.Counters(1).repeatedAnswers, 1u);
}

TEST_F(Terminals, RepeatedMessagesAreAcknowledgedButKeptOnce) {
    struct Step {
        // Zero switches the repeat check off: both "m0" messages carry it and both are kept.
        int seq;
        const char* text;
        // Whether this step adds a record; the 06 comes back either way.
        bool recorded;
    };
    // Same non-zero sequence and same data: our 06 was lost. Same sequence with
    // other data: the master gave the previous message up and kept its number.
    const Step steps[] = {{0, "m0", true},  {0, "m0", true}, {1, "m1", true},
                          {1, "m1", false}, {1, "m2", true}, {2, "m2", true}};
    // Runs 1, 2, 3, 3, 4, 5 over the six steps. The last one counts because a new number makes a
    // new message even when the data is the same.
    size_t expected = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.text);
        EXPECT_EQ(Hex(Exchange(MasterFrame(3, 2, s.seq, Text(s.text)), 1)), "06 ");
        if (s.recorded) ++expected;
        EXPECT_EQ(net_.Messages(3).size(), expected);
    }
    EXPECT_EQ(net_.Counters(3).repeatedMessages, 1u);
    // Counts the repeated message too, so it is one more than the five records.
    EXPECT_EQ(net_.Counters(3).messages, 6u);
}

TEST_F(Terminals, DamagedMasterFramesGetNoAnswer) {
    Bytes badData = MasterFrame(3, 2, 0, Text("abc"));
    // Only the data CRC is damaged. The header still names terminal 3, so the error can be charged
    // to that terminal.
    badData.back() ^= 0xFF;
    Send(badData);
    EXPECT_EQ(Hex(Quiet()), "");
    EXPECT_EQ(net_.Counters(3).dataCrcErrors, 1u);
    EXPECT_TRUE(net_.Messages(3).empty());

    Bytes badHeader = MasterFrame(3, 1, 0);
    // Byte 6 is the first CRC byte of the header. With a bad header the address cannot be relied
    // on, so the error is counted for the line and terminal 3 sees no poll.
    badHeader[6] ^= 0xFF;
    Send(badHeader);
    EXPECT_EQ(Hex(Quiet()), "");
    EXPECT_EQ(net_.Line().headerCrcErrors, 1u);
    EXPECT_EQ(net_.Counters(3).polls, 0u);

    // Noise holding a start byte right before a good frame: the receiver
    // finds the real frame inside what it first took for a header.
    Bytes noisy = B({0x55, 0x01, 0x99, 0x01});
    Bytes poll = MasterFrame(3, 1, 0);
    // Taking the 0x01 before 0x99 as a start swallows the first five bytes of the poll as well.
    // The receiver has to search those eight bytes again instead of throwing them away.
    noisy.insert(noisy.end(), poll.begin(), poll.end());
    EXPECT_EQ(Hex(Exchange(noisy, 12)), Hex(PollValueFrame(3, 0)));
}

TEST_F(Terminals, FrameCutOffByAGapIsDropped) {
    net_.SetFrameGapMs(30);
    Bytes poll = MasterFrame(4, 1, 0);
    // Half a header, then silence for longer than the 30 ms gap: the receiver gives the frame up
    // and counts it as broken.
    Send(Bytes(poll.begin(), poll.begin() + 4));
    ASSERT_TRUE(net_.WaitUntil([&] { return net_.Line().brokenFrames == 1; }, 2000));
    Bytes rest(poll.begin() + 4, poll.end());
    // The late half must not be joined to the dropped one, or the two would make a good poll and
    // draw an answer.
    Send(rest);
    EXPECT_EQ(Hex(Quiet()), "");
    EXPECT_EQ(Hex(Exchange(poll, 12)), Hex(PollValueFrame(4, 0)));
}

TEST_F(Terminals, FramesForOtherAddressesAreIgnored) {
    for (int address : {0, 9, 32, 200}) {
        SCOPED_TRACE(address);
        Send(MasterFrame(address, 1, 0));
        Send(MasterFrame(address, 2, 0, Text("x")));
        EXPECT_EQ(Hex(Quiet(40)), "");
    }
    // Four addresses with two frames each.
    EXPECT_EQ(net_.Line().otherAddress, 8u);
    // They are still seen on the line, in order.
    std::vector<LineFrame> log = net_.TakeFrameLog();
    ASSERT_EQ(log.size(), 8u);
    // Two frames per address put those for 9 at index 2 (the poll) and 3 (the one-byte message).
    EXPECT_EQ(log[2].address, 9);
    EXPECT_EQ(log[3].kind, 2);
    EXPECT_EQ(log[3].length, 1);
    // Taking the log also empties it.
    EXPECT_TRUE(net_.FrameLog().empty());
}

// Each fault, on a poll with a queued answer and on a message.
TEST_F(Terminals, Faults) {
    const Bytes poll = MasterFrame(5, 1, 0);
    const Bytes data = Text("dat");
    const Bytes good = AnswerFrame(5, 4, 1, data);

    TerminalFaults f;
    f.silent = true;
    // Replaces the whole set of faults, so each step starts from a cleared f and earlier faults do
    // not linger.
    net_.SetFaults(5, f);
    // Stays queued with sequence 1 through the silent and both CRC steps, since no 06 is sent
    // until the data CRC step is over.
    ASSERT_TRUE(net_.QueueAnswer(5, data));
    Send(poll);
    Send(MasterFrame(5, 2, 0, Text("m")));
    Send(MasterFrame(5, 5, 0));
    EXPECT_EQ(Hex(Quiet()), "");
    EXPECT_TRUE(net_.Messages(5).empty());
    // A silent terminal still counts the poll it heard, but it does not record the message.
    EXPECT_EQ(net_.Counters(5).polls, 1u);

    f = {};
    f.corruptHeaderCrc = 1;
    net_.SetFaults(5, f);
    Bytes got = Exchange(poll, good.size());
    ASSERT_EQ(got.size(), good.size());
    // Bytes 6 and 7 are the header CRC; the next check shows that the data and its CRC went out
    // intact.
    EXPECT_NE(Hex(Bytes(got.begin() + 6, got.begin() + 8)),
              Hex(Bytes(good.begin() + 6, good.begin() + 8)));
    EXPECT_EQ(Hex(Bytes(got.begin() + 8, got.end())), Hex(Bytes(good.begin() + 8, good.end())));
    EXPECT_EQ(Hex(Exchange(poll, good.size())), Hex(good));  // the count is used up

    f = {};
    f.corruptDataCrc = -1;
    net_.SetFaults(5, f);
    got = Exchange(poll, good.size());
    // All but the last two bytes, the data CRC, must match the good answer.
    EXPECT_EQ(Hex(Bytes(got.begin(), got.end() - 2)), Hex(Bytes(good.begin(), good.end() - 2)));
    EXPECT_NE(Hex(got), Hex(good));
    net_.SetFaults(5, {});
    Send(B({0x06}));  // finally taken
    ASSERT_TRUE(net_.WaitUntil([&] { return net_.State(5).queued == 0; }, 2000));

    f = {};
    f.truncateAnswer = 1;
    net_.SetFaults(5, f);
    ASSERT_TRUE(net_.QueueAnswer(5, data));
    const Bytes second = AnswerFrame(5, 4, 2, data);
    // The 13-byte answer stops after its header. It was not acknowledged, so the noise step below
    // gets the same answer, still with sequence 2.
    EXPECT_EQ(Hex(Exchange(poll, 8)), Hex(Bytes(second.begin(), second.begin() + 8)));
    EXPECT_EQ(Hex(Quiet()), "");

    f = {};
    f.noiseBefore = 5;
    f.noiseAfter = 3;
    net_.SetFaults(5, f);
    got = Exchange(poll, good.size() + 8);
    ASSERT_EQ(got.size(), good.size() + 8);
    EXPECT_EQ(Hex(Bytes(got.begin() + 5, got.end() - 3)), Hex(second));
    for (size_t i : {0, 1, 2, 3, 4, 16, 17, 18}) {
        EXPECT_NE(got[i], 0x01);
        EXPECT_NE(got[i], 0x06);
    }
    Send(B({0x06}));

    // Noise alone where no answer is given: an unanswered poll, a dropped 06.
    f = {};
    f.noiseBefore = 2;
    f.noiseAfter = 2;
    f.dropAcks = 1;
    net_.SetFaults(5, f);
    net_.SetEmptyPollAnswer(5, EmptyPollAnswer::kNothing);
    // Neither frame draws a real reply: the poll goes unanswered and the message loses its 06.
    // What arrives is the noise alone, 2 + 2 = 4 bytes.
    for (const Bytes& frame : {poll, MasterFrame(5, 2, 7, Text("n"))}) {
        got = Exchange(frame, 4);
        ASSERT_EQ(got.size(), 4u);
        for (uint8_t b : got) {
            // Noise avoids 0x01 and 0x06, so a master cannot mistake it for the start of a frame
            // or for an acknowledgement.
            EXPECT_NE(b, 0x01);
            EXPECT_NE(b, 0x06);
        }
    }
    net_.SetEmptyPollAnswer(5, EmptyPollAnswer::kPollValue);
    // The message above used up the single dropped 06, so this one goes out: 2 + 1 + 2 = 5 bytes,
    // with the 06 at index 2.
    got = Exchange(MasterFrame(5, 5, 0), 5);  // noise around the 06 of an attention
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[2], 0x06);

    f = {};
    f.echo = true;
    net_.SetFaults(5, f);
    // With echo on, the master first gets its own 8 bytes back and then the 12-byte poll value.
    Bytes expect = poll;
    Bytes value = PollValueFrame(5, 0);
    expect.insert(expect.end(), value.begin(), value.end());
    EXPECT_EQ(Hex(Exchange(poll, expect.size())), Hex(expect));

    f = {};
    f.ignoreAcks = 1;
    net_.SetFaults(5, f);
    ASSERT_TRUE(net_.QueueAnswer(5, data));
    // Sequences 1 and 2 went to the two answers before this one.
    const Bytes third = AnswerFrame(5, 4, 3, data);
    EXPECT_EQ(Hex(Exchange(poll, third.size())), Hex(third));
    Send(B({0x06}));  // lost
    EXPECT_EQ(Hex(Exchange(poll, third.size())), Hex(third));
    Send(B({0x06}));
    ASSERT_TRUE(net_.WaitUntil([&] { return net_.State(5).queued == 0; }, 2000));

    // Drops the messages of the earlier steps, so the count at the end covers this step alone.
    net_.ClearRecords(5);
    f = {};
    f.dropAcks = 1;
    net_.SetFaults(5, f);
    // The message is recorded although its 06 is dropped. Sent again with the same non-zero
    // number, it is recognised, acknowledged and not stored twice.
    Send(MasterFrame(5, 2, 1, Text("once")));
    EXPECT_EQ(Hex(Quiet()), "");
    EXPECT_EQ(Hex(Exchange(MasterFrame(5, 2, 1, Text("once")), 1)), "06 ");
    EXPECT_EQ(net_.Messages(5).size(), 1u);
    EXPECT_EQ(net_.Counters(5).repeatedMessages, 1u);
}

TEST_F(Terminals, LateAnswerWaitsBeforeItGoesOut) {
    TerminalFaults f;
    f.lateMs = 300;
    net_.SetFaults(1, f);
    Send(MasterFrame(1, 5, 0));
    EXPECT_EQ(Hex(Read(1, 100)), "");  // well inside the delay
    // The first read gave up after 100 ms of the 300; this one waits long enough for the same 06
    // to arrive.
    EXPECT_EQ(Hex(Read(1, 3000)), "06 ");
}

TEST_F(Terminals, CommandsAreParsedAndObeyed) {
    struct Case {
        std::string text;
        std::vector<std::string> verbs;
    };
    // A carriage return or a colon ends a command, but a colon inside quotes does not. Verbs come
    // out in upper case, blank lines give nothing, and text after the last return is not a
    // command.
    const Case cases[] = {
        {"REMOTE \"OFF\" :CLD:RUN\r", {"REMOTE", "CLD", "RUN"}},
        {"CLOCK \"05/03/24\",\"14:07:09\"\r", {"CLOCK"}},
        {"CLOSE 5\r KILL 5\r CLD\rDISP \"ABC\"\rRXFILE 5\r",
         {"CLOSE", "KILL", "CLD", "DISP", "RXFILE"}},
        {"disp \"a:b, c\"\rtrailing text", {"DISP"}},
        {"\r\r  \r", {}},
    };
    // A fresh non-zero number for each message, so none can be taken for a repeat.
    size_t seq = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        net_.ClearRecords(2);
        EXPECT_EQ(Hex(Exchange(MasterFrame(2, 2, static_cast<int>(seq++), Text(c.text)), 1)),
                  "06 ");
        std::vector<std::string> verbs;
        for (const TerminalCommand& cmd : net_.Commands(2)) verbs.push_back(cmd.verb);
        EXPECT_EQ(verbs, c.verbs);
    }
    // What the commands did, in order.
    TerminalState s = net_.State(2);
    // Clearing the records before each case left the state alone, so these values are the sum of
    // all cases: the display, for one, shows the later "a:b, c" and not "ABC".
    EXPECT_FALSE(s.remote);
    EXPECT_EQ(s.runs, 1u);
    // The two arguments of CLOCK are joined with a space.
    EXPECT_EQ(s.clock, "05/03/24 14:07:09");
    EXPECT_EQ(s.display, "a:b, c");
    EXPECT_EQ(s.receivingFile, 5);

    net_.ClearRecords(2);
    // Numbers 1 to 5 were used by the cases above, so 9 is new.
    Send(MasterFrame(2, 2, 9, Text("CLOCK \"31/12/00\",\"23:59:58\"\rCLOSE 5\r")));
    ASSERT_EQ(Hex(Read(1)), "06 ");
    auto cmds = net_.Commands(2);
    ASSERT_EQ(cmds.size(), 2u);
    // Arguments are kept without their quotes, while the text of a command keeps its arguments but
    // not the carriage return.
    EXPECT_EQ(cmds[0].args, (std::vector<std::string>{"31/12/00", "23:59:58"}));
    EXPECT_EQ(cmds[1].text, "CLOSE 5");
    // CLOSE 5 ends the reception that RXFILE 5 began; -1 means no file.
    EXPECT_EQ(net_.State(2).receivingFile, -1);
}

class TcpTerminals : public ::testing::Test {
  protected:
    // Takes the port in host byte order. Returns a connected socket that the caller must close, or
    // -1, in which case nothing is left open.
    static int Connect(uint16_t port) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }
};

// The master hangs up before the answers go out: writing to the dead
// connection must neither kill the process (SIGPIPE) nor stop the network.
TEST_F(TcpTerminals, MasterHangingUpMidAnswerIsSurvived) {
    TerminalNetwork net(4);
    // Port 0 lets the system pick a free one; TcpPort() then tells which.
    ASSERT_TRUE(net.StartTcp(0));
    TerminalFaults late;
    // The delay leaves time for the close below to happen before the first answer is written.
    late.lateMs = 100;
    net.SetFaults(2, late);
    int fd = Connect(net.TcpPort());
    ASSERT_GE(fd, 0);
    Bytes frames = MasterFrame(2, 1, 0);
    Bytes attention = MasterFrame(2, 5, 0);
    // Two frames give two writes to the closed connection. The first may still be accepted by the
    // system and draw a reset, so it takes the second to run into the broken connection.
    frames.insert(frames.end(), attention.begin(), attention.end());
    ASSERT_EQ(write(fd, frames.data(), frames.size()), static_cast<ssize_t>(frames.size()));
    close(fd);
    // The 06 is counted as sent although nobody is there to read it, which shows that the network
    // worked through both frames.
    ASSERT_TRUE(net.WaitUntil([&] { return net.Counters(2).acksSent == 1; }, 3000));

    net.SetFaults(2, {});
    // The same network must take a new connection and answer it.
    fd = Connect(net.TcpPort());
    ASSERT_GE(fd, 0);
    const Bytes poll = MasterFrame(2, 1, 0);
    ASSERT_EQ(write(fd, poll.data(), poll.size()), static_cast<ssize_t>(poll.size()));
    Bytes got;
    // At most 400 waits of 5 ms, about two seconds. TCP may deliver the 12 bytes in pieces, so
    // they are collected until complete.
    for (int i = 0; i < 400 && got.size() < 12; ++i) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5) <= 0) continue;
        uint8_t buf[64];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) got.insert(got.end(), buf, buf + n);
    }
    EXPECT_EQ(Hex(got), Hex(PollValueFrame(2, 0)));
    close(fd);
}

TEST_F(TcpTerminals, AnswersOverLoopbackAndAcceptsTheNextConnection) {
    TerminalNetwork net(4);
    ASSERT_TRUE(net.StartTcp(0));
    ASSERT_NE(net.TcpPort(), 0);
    for (int round = 1; round <= 2; ++round) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(net.TcpPort());
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        const Bytes frame = MasterFrame(3, 1, 0);
        ASSERT_EQ(write(fd, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
        Bytes got;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        // The time limit turns a missing answer into a failed comparison instead of a test that
        // hangs.
        while (got.size() < 12 && std::chrono::steady_clock::now() < until) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0) continue;
            uint8_t buf[64];
            ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0) got.insert(got.end(), buf, buf + n);
        }
        EXPECT_EQ(Hex(got), Hex(PollValueFrame(3, 0)));
        close(fd);
        // The next round starts once this connection has been counted.
        ASSERT_TRUE(net.WaitUntil(
            [&] { return net.Line().connections == static_cast<uint32_t>(round); }, 2000));
    }
    // One poll per round: the counters belong to the network and carry over from one connection to
    // the next.
    EXPECT_EQ(net.Counters(3).polls, 2u);
}

}  // namespace
}  // namespace dirir::sim::testing
