// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The framed link of the simulated base station, driven byte for byte from
// the host's end of a pty with frames built by the test.
#include <gtest/gtest.h>

#include "base_station.h"
#include "base_station_frame.h"
#include "basesim/host_line.h"
#include "pty_pair.h"

namespace {

using namespace basesim_test;
using dirir::sim::BaseStation;
using dirir::sim::PtyPair;

// The tests write frames to one end of a pty, where a simulated station listens on the other, and
// check the bytes that come back, the command texts it took and its counters. Command() does a
// whole exchange: it sends under the fixture's running number, checks the acknowledgement and
// leaves the reply to ReadReply(), which acknowledges it in turn. Tests that need exact bytes, a
// chosen number or a withheld acknowledgement use the host line directly. A station frame that
// gets no acknowledgement is sent again, so a test must either answer it or allow for the repeats.
constexpr int kWait = 2000;

class Framed : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(pty.Ok());
        ASSERT_TRUE(host.Ok());
        // Three attempts 150 ms apart keep the resend tests short: a frame that gets no answer is
        // given up well inside one kWait read.
        station.SetTransmitPolicy(3, 150);
        ASSERT_TRUE(station.Start(pty));
    }

    // Sends one command frame, checks its acknowledgement, acknowledges the
    // reply and returns its text ("<none>" when no reply came).
    std::string Command(const std::string& text) {
        host.Write(DataFrame(seq, text));
        Frame ack = ReadFrame(host, kWait);
        // These are EXPECT checks because gtest's ASSERT macros return without a value and so
        // cannot be used in a function that returns a string.
        EXPECT_EQ(ack.type, 'A') << text;
        EXPECT_EQ(ack.seq, seq);
        EXPECT_TRUE(ack.crcOk);
        // Moving on after each command keeps two equal commands in a row from looking like a
        // repeat, which the station would acknowledge but not carry out.
        seq = NextSeq(seq);
        return ReadReply();
    }
    std::string ReadReply(int timeoutMs = kWait) {
        Frame reply = ReadFrame(host, timeoutMs);
        if (reply.type != 'D') return "<none>";
        EXPECT_TRUE(reply.crcOk);
        // Without this answer the station would send the same frame again after 150 ms, and a
        // later read would find it in place of what it expects.
        host.Write(AckFrame('A', static_cast<uint8_t>(reply.seq)));
        return reply.data;
    }

    // The order of these members matters: host opens the path that pty supplies, and on
    // destruction the station goes first, then the host's descriptor, then the pty.
    PtyPair pty;
    HostLine host{pty.SlavePath(), 9600};
    BaseStation station{9600};
    uint8_t seq = 0;
};

TEST(FrameBytes, KnownFramesAndCheckValue) {
    // 0x31C3 is the published check value for the digits 1 to 9 with polynomial 0x1021 and a start
    // value of 0, so both CRC routines are held to an outside reference and not just to each
    // other.
    EXPECT_EQ(dirir::sim::bs::Crc("123456789", 9), 0x31C3);
    EXPECT_EQ(BitCrc("123456789"), 0x31C3);
    // Read in pieces: M, D, number 00, length 0003, the three bytes RV and CR, then the CRC B7E2.
    EXPECT_EQ(DataFrame(0, "RV\r"), "MD000003RV\rB7E2");
    EXPECT_EQ(AckFrame('A', 1), "MA012EDC");
    EXPECT_EQ(dirir::sim::bs::DataFrame(0, "RV\r"), "MD000003RV\rB7E2");
    EXPECT_EQ(dirir::sim::bs::AckFrame('A', 1), "MA012EDC");
    // 700 is 0x02BC, so both length bytes are non-zero and differ, and a swap of the two would
    // show. Number 200 also has its top bit set, which would expose a sign extension.
    std::string big(700, 'x');
    EXPECT_EQ(dirir::sim::bs::DataFrame(200, big), DataFrame(200, big));
}

TEST_F(Framed, VersionQueryIsAcknowledgedThenAnswered) {
    host.Write("MD000003RV\rB7E2");
    std::string expected = AckFrame('A', 0) + DataFrame(0, "RV DIRbase SIM 1.00");
    // Reading exactly the expected size stops before any resend of the reply, which this test
    // never acknowledges.
    EXPECT_EQ(host.Read(expected.size(), kWait), expected);
    EXPECT_EQ(station.CommandsReceived(), std::vector<std::string>{"RV\r"});
}

TEST_F(Framed, LowerCaseDigitsAreAccepted) {
    host.Write("MD000003RV\rb7e2");
    EXPECT_EQ(host.Read(8, kWait), AckFrame('A', 0));
}

TEST_F(Framed, BadCrcIsAnsweredNAndNotCarriedOut) {
    host.Write("MD050003RV\rB7E3");
    // The N carries 05, the number of the refused frame, even though that frame failed its check.
    EXPECT_EQ(host.Read(8, kWait), AckFrame('N', 5));
    EXPECT_EQ(host.Drain(100), "");
    EXPECT_TRUE(station.CommandsReceived().empty());
    EXPECT_EQ(station.Counters().badCrcIn, 1u);
}

TEST_F(Framed, RepeatsAreAcknowledgedButCarriedOutOnce) {
    EXPECT_EQ(Command("RV\r"), "RV DIRbase SIM 1.00");  // seq 0
    host.Write(DataFrame(1, "VR 0\r"));
    EXPECT_EQ(host.Read(8, kWait), AckFrame('A', 1));
    ReadReply();
    host.Write(DataFrame(1, "VR 0\r"));  // same number, same text: a repeat
    // The repeat is acknowledged again because the host may have missed the first acknowledgement;
    // the silence checked next shows that no second reply follows.
    EXPECT_EQ(host.Read(8, kWait), AckFrame('A', 1));
    EXPECT_EQ(host.Drain(100), "");
    host.Write(DataFrame(1, "VR 1\r"));  // same number, new text: taken
    EXPECT_EQ(host.Read(8, kWait), AckFrame('A', 1));
    EXPECT_EQ(ReadReply().substr(0, 4), "VR 1");
    host.Write(DataFrame(0, "RV\r"));  // number 0 is always taken
    EXPECT_EQ(host.Read(8, kWait), AckFrame('A', 0));
    EXPECT_EQ(ReadReply(), "RV DIRbase SIM 1.00");
    host.Write(DataFrame(0, "RV\r"));
    EXPECT_EQ(host.Read(8, kWait), AckFrame('A', 0));
    EXPECT_EQ(ReadReply(), "RV DIRbase SIM 1.00");
    // Six frames went out and five were carried out: RV, VR 0, VR 1, RV and RV. Only the second VR
    // 0 counts as a repeat.
    EXPECT_EQ(station.CommandsReceived().size(), 5u);
    EXPECT_EQ(station.Counters().repeatsIn, 1u);
}

TEST_F(Framed, BrokenFramesAreDroppedSilently) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // One byte more than the 1012 that are accepted at the end of this test.
    std::string big(1013, 'a');
    const Case cases[] = {
        {"bad type", "MXnothing"},
        {"bad sequence digit", "MD0G0003RV\rB7E2"},
        {"bad length digit", "MD00000ZRV\rB7E2"},
        {"bad crc digit", "MD000003RV\rB7EZ"},
        {"M M D", "MMD000003RV\rB7E2"},
        {"too long", DataFrame(0, big)},
    };
    for (const Case& c : cases) {
        // No case has another M after its faulty byte, so the rest of the bytes cannot start a new
        // frame. In "M M D" the second M is itself the bad type and does not count as a fresh
        // start.
        host.Write(c.bytes);
        EXPECT_EQ(host.Drain(80), "") << c.name;
    }
    EXPECT_TRUE(station.CommandsReceived().empty());
    // The longest frame the host may send is still taken.
    host.Write(DataFrame(0, std::string(1012, 'a')));
    EXPECT_EQ(host.Read(8, kWait), AckFrame('A', 0));
    // The acknowledgement shows that the frame was well formed; ERR only says that 1012 letters
    // are no command.
    EXPECT_EQ(ReadReply(), "ERR");
}

TEST_F(Framed, EmptyFrameIsAcknowledgedAndAnsweredErr) {
    // With no data the length is 0000, and the CRC covers just the type, the number and the two
    // zero length bytes.
    EXPECT_EQ(Command(""), "ERR");
}

TEST_F(Framed, PauseInsideAFrameDropsIt) {
    host.Write("MD000003R");
    // The rest may be sent only after the station has counted the broken frame. Sent earlier, it
    // would complete the 15 characters of a valid RV frame.
    EXPECT_TRUE(station.WaitFor([&] { return station.Counters().brokenIn == 1; }, 3000));
    host.Write("V\rB7E2");
    EXPECT_EQ(host.Drain(100), "");
}

TEST_F(Framed, OwnSequenceStartsAtZeroAndWrapsTo1) {
    std::vector<int> seen;
    // 257 texts use the numbers 0 to 255 and then one more, which shows that the count goes on at
    // 1 and that 0 is used just once.
    for (int i = 0; i < 257; ++i) {
        ASSERT_TRUE(station.SendText("EV 1," + std::to_string(i)));
        Frame f = ReadFrame(host, kWait);
        ASSERT_EQ(f.type, 'D');
        ASSERT_TRUE(f.crcOk);
        EXPECT_EQ(f.data, "EV 1," + std::to_string(i));
        seen.push_back(f.seq);
        host.Write(AckFrame('A', static_cast<uint8_t>(f.seq)));
        // An empty queue means the station has dealt with the acknowledgement, so just one frame
        // is under way at a time and no resend mixes with the next text.
        ASSERT_TRUE(station.WaitFor([&] { return station.FramesQueued() == 0; }, kWait));
    }
    EXPECT_EQ(seen[0], 0);
    EXPECT_EQ(seen[1], 1);
    EXPECT_EQ(seen[255], 255);
    EXPECT_EQ(seen[256], 1);
}

TEST_F(Framed, UnacknowledgedFrameIsResentThenGivenUp) {
    ASSERT_TRUE(station.SendText("EV 2,3"));
    Frame first = ReadFrame(host, kWait);
    Frame second = ReadFrame(host, kWait);
    Frame third = ReadFrame(host, kWait);
    // Comparing the raw bytes shows that a resend keeps its number and its CRC.
    EXPECT_EQ(first.raw, second.raw);
    EXPECT_EQ(first.raw, third.raw);
    // 400 ms is well over the 150 ms between attempts, so a fourth would be seen here. It also
    // gives the station time to give the frame up before the counter is read.
    EXPECT_EQ(ReadFrame(host, 400).type, 0);  // three attempts, no more
    EXPECT_EQ(station.Counters().framesGivenUp, 1u);
    // The next text gets the next number.
    ASSERT_TRUE(station.SendText("EV 2,4"));
    Frame next = ReadFrame(host, kWait);
    EXPECT_EQ(next.seq, first.seq + 1);
}

TEST_F(Framed, NegativeAcknowledgementResendsAtOnce) {
    // With a 5 s time-out, a second copy within the 1 s read below can only be the effect of the
    // N.
    station.SetTransmitPolicy(3, 5000);
    ASSERT_TRUE(station.SendText("EV 5,6"));
    Frame first = ReadFrame(host, kWait);
    host.Write(AckFrame('A', static_cast<uint8_t>(first.seq + 7)));  // another number: ignored
    host.Write(AckFrame('N', static_cast<uint8_t>(first.seq)));
    Frame again = ReadFrame(host, 1000);
    EXPECT_EQ(again.raw, first.raw);
    host.Write(AckFrame('A', static_cast<uint8_t>(first.seq)));
    EXPECT_TRUE(station.WaitFor([&] { return station.FramesQueued() == 0; }, kWait));
    auto c = station.Counters();
    EXPECT_EQ(c.naksIn, 1u);
    // The acknowledgement with the wrong number is counted as a stray and not among these.
    EXPECT_EQ(c.acksIn, 1u);
    EXPECT_EQ(c.strayAcksIn, 1u);
}

struct ReplyCase {
    std::string command;
    std::string reply;
    // When empty, no second frame is expected and none is read.
    std::string then = {};  // the text that follows from the radio network
};

TEST_F(Framed, EveryCommandGetsItsReply) {
    station.AddTerminal(12);
    // The RRS reply below shows the 300 as 44, which is 300 modulo 256.
    station.SetRepeaterInfo(3, {1, 2, 3, 4, 5, 6, 7}, 300);
    // The rows run in order on one station and build on each other: the second VP shows the values
    // set by the CP rows, VR 1 shows the 25 set by CR, and the last RRS 3 shows the zeros left by
    // IRS. TM and TP take the message numbers 1 and 2.
    const ReplyCase cases[] = {
        {"RV\r", "RV DIRbase SIM 1.00"},
        {"VP\r",
         "VP NetId=1,TxRetries=3,TimeoutAck=20,TimeoutPong=50,Radio0=1,Radio1=0,HostMode=0,"
         "HostEcho=0,HostProt=0,HostRate=9600,HostTimeout=10,HostRetries=3,NetRetries=2,"
         "NetTimeout=30,NetRate=4800,Repeat=0,DebugFlags=0,Switches=1010"},
        {"CP NetId=12\r", "CP"},
        {"CP Repeat=101\r", "CP"},
        {"CP debugflags=0\r", "CP"},
        {"CP Switches=1\r", "ERR"},
        {"CP Foo=1\r", "ERR"},
        {"CP NetId=x\r", "ERR"},
        {"VP\r",
         "VP NetId=12,TxRetries=3,TimeoutAck=20,TimeoutPong=50,Radio0=1,Radio1=0,HostMode=0,"
         "HostEcho=0,HostProt=0,HostRate=9600,HostTimeout=10,HostRetries=3,NetRetries=2,"
         "NetTimeout=30,NetRate=4800,Repeat=101,DebugFlags=0,Switches=1010"},
        {"VR 0\r", "VR 0,10,20,30,40,50,60,70,80"},
        {"CR 1 3=25\r", "CR"},
        {"VR 1\r", "VR 1,1,20,25,40,50,60,70,80"},
        {"CR 2 3=25\r", "ERR"},
        {"VR 2\r", "ERR"},
        {"RTS 12", "RTS 12 V=0,0,0,0,60,0,1,0,0,0,0"},
        {"RTS 0", "RTS 0 V=0,0,0,0,0,0,0,0,0,0"},
        {"RTS 256", "ERR"},
        {"ITS 12", "ITS 12"},
        {"RRS 3", "RRS 3 V=1,2,3,4,5,6,7,44"},
        {"IRS 3", "IRS 3"},
        {"RRS 3", "RRS 3 V=0,0,0,0,0,0,0,0"},
        {"RRS 32", "ERR"},
        {"TM 12,\"hi\"\r", "TM 12,1", "MT 12,1"},
        {"TP 12,\"\"\r", "TP 12,2", "PR 12,2,60"},
        {"TM 12,\"bad\\q\"\r", "ERR"},
        {"TM 12,hi\r", "ERR"},
        {"XY\r", "ERR"},
    };
    for (const ReplyCase& c : cases) {
        EXPECT_EQ(Command(c.command), c.reply) << c.command;
        // The second frame has to be read here, or the next Command() would take it for its
        // acknowledgement.
        if (!c.then.empty()) {
            EXPECT_EQ(ReadReply(), c.then) << c.command;
        }
    }
    EXPECT_EQ(station.Param(1), 12u);
    // Repeat is the sixteenth item of the VP reply and is written in binary digits, so the 101 set
    // above is 5.
    EXPECT_EQ(station.Param(16), 5u);
    EXPECT_EQ(station.RadioParam(1, 3), 25);
}

TEST_F(Framed, ConfigurationItemsInAnotherOrderAndCase) {
    station.SetParam(1, 7);
    // The reply keeps the given order and spelling while the names are looked up regardless of
    // case. "Foo=3" brings its own value and appears as it stands.
    station.SetConfigReplyItems({"Switches", "netid", "Foo=3", "REPEAT"});
    EXPECT_EQ(Command("VP\r"), "VP Switches=1010,netid=7,Foo=3,REPEAT=0");
}

TEST_F(Framed, MessagesAndPingsReachTheTerminals) {
    station.AddTerminal(7);
    station.AddTerminal(8, {.reachable = false});
    station.AddTerminal(9, {.echo = true, .signal = 41});
    // The text travels in quotes with escapes: \x0D stands for a carriage return and \" for a
    // quote, so the terminal receives the three bytes A, CR and quote. The number after the
    // terminal counts up over all TM and TP commands here, from 1 to 6, including those that fail.
    EXPECT_EQ(Command("TM 7,\"A\\x0D\\\"\"\r"), "TM 7,1");
    EXPECT_EQ(ReadReply(), "MT 7,1");
    EXPECT_EQ(station.TerminalReceived(7), std::vector<std::string>{"A\r\""});
    EXPECT_EQ(Command("TM 8,\"x\"\r"), "TM 8,2");
    EXPECT_EQ(ReadReply(), "ETM 8,2");
    EXPECT_EQ(Command("TM 30,\"x\"\r"), "TM 30,3");  // nobody there
    EXPECT_EQ(ReadReply(), "ETM 30,3");
    // On the line this is an escaped backslash, the escape \x80 and a plain 0x7F byte. Terminal 9
    // echoes it, and the RM comes back quoted the same way under a number of its own, 1.
    EXPECT_EQ(Command("TM 9,\"\\\\\\x80\x7f\"\r"), "TM 9,4");
    EXPECT_EQ(ReadReply(), "MT 9,4");
    EXPECT_EQ(ReadReply(), "RM 9,1,\"\\\\\\x80\x7f\"");
    EXPECT_EQ(Command("TP 9,\"\"\r"), "TP 9,5");
    EXPECT_EQ(ReadReply(), "PR 9,5,41");
    EXPECT_EQ(Command("TP 8,\"\"\r"), "TP 8,6");
    EXPECT_EQ(ReadReply(), "ETP 8,6,3");
    // What the station counted for terminal 9: one message each way, one ping.
    EXPECT_EQ(Command("RTS 9"), "RTS 9 V=1,1,1,0,41,0,1,0,0,0,0");
    // ITS clears the counts but not the signal: 1,1,1,0,41 becomes 0,0,0,0,41.
    EXPECT_EQ(Command("ITS 9"), "ITS 9");
    EXPECT_EQ(Command("RTS 9"), "RTS 9 V=0,0,0,0,41,0,1,0,0,0,0");
}

TEST_F(Framed, TerminalTextsAndEvents) {
    station.AddTerminal(5);
    ASSERT_TRUE(station.TerminalSends(5, "hi"));
    EXPECT_EQ(ReadReply(), "RM 5,1,\"hi\"");
    // The three bytes 0x01, quote and backslash come out as \x01, \" and \\, which is eight
    // characters on the line.
    ASSERT_TRUE(station.TerminalSends(5, std::string("\x01\"\\", 3)));
    EXPECT_EQ(ReadReply(), "RM 5,2,\"\\x01\\\"\\\\\"");
    ASSERT_TRUE(station.RaiseEvent(3, 9));
    EXPECT_EQ(ReadReply(), "EV 3,9");
    EXPECT_FALSE(station.TerminalSends(5, std::string(140, '\x01')));  // 560 bytes quoted
    EXPECT_FALSE(station.SendText(std::string(541, 'x')));
}

TEST_F(Framed, OwnQueueIsBounded) {
    station.SetMode(dirir::sim::BaseStationMode::Command);  // nothing goes out
    for (int i = 0; i < 1024; ++i) ASSERT_TRUE(station.RaiseEvent(1, i));
    // 1024 texts fit; the next is refused, leaves the queue as it was and is counted as dropped.
    EXPECT_FALSE(station.RaiseEvent(1, 1024));
    EXPECT_EQ(station.FramesQueued(), 1024);
    EXPECT_EQ(station.Counters().textsDropped, 1u);
}

TEST_F(Framed, FaultsOnTheStationsSide) {
    // A lost acknowledgement: the host resends and the command runs once.
    station.DropAcksOut(1);
    host.Write(DataFrame(1, "RV\r"));
    EXPECT_EQ(ReadFrame(host, kWait).data, "RV DIRbase SIM 1.00");  // reply, no ack before it
    host.Write(DataFrame(1, "RV\r"));
    EXPECT_EQ(host.Read(8, kWait), AckFrame('A', 1));
    EXPECT_EQ(station.CommandsReceived().size(), 1u);
    // The reply to the first RV is still waiting under the station's own number 0. Clearing it now
    // keeps its resends out of the next step.
    host.Write(AckFrame('A', 0));
    EXPECT_TRUE(station.WaitFor([&] { return station.FramesQueued() == 0; }, kWait));

    // A damaged reply: the host answers "N" and gets it again intact.
    station.CorruptFramesOut(1);
    host.Write(DataFrame(2, "RV\r"));
    EXPECT_EQ(host.Read(8, kWait), AckFrame('A', 2));
    Frame bad = ReadFrame(host, kWait);
    EXPECT_FALSE(bad.crcOk);
    // The number of the damaged frame can still be read, so the N can name the frame that is to
    // come again.
    host.Write(AckFrame('N', static_cast<uint8_t>(bad.seq)));
    Frame good = ReadFrame(host, kWait);
    EXPECT_TRUE(good.crcOk);
    EXPECT_EQ(good.seq, bad.seq);
    host.Write(AckFrame('A', static_cast<uint8_t>(good.seq)));

    // A lost reply comes again after the acknowledgement time-out.
    station.DropFramesOut(1);
    host.Write(DataFrame(3, "RV\r"));
    EXPECT_EQ(host.Read(8, kWait), AckFrame('A', 3));
    // The first attempt was swallowed, so this is the second one, sent about 150 ms later.
    Frame late = ReadFrame(host, kWait);
    EXPECT_TRUE(late.crcOk);
    host.Write(AckFrame('A', static_cast<uint8_t>(late.seq)));

    // A damaged acknowledgement, a frame the station never hears, a frame it
    // refuses with "N": each time the host's resend gets through.
    station.CorruptAcksOut(1);
    host.Write(DataFrame(4, "VR 0\r"));
    std::string damaged = host.Read(8, kWait);
    // Type and number arrive intact, so the damage lies in the four CRC digits.
    EXPECT_EQ(damaged.substr(0, 4), "MA04");
    EXPECT_NE(damaged, AckFrame('A', 4));
    EXPECT_EQ(ReadReply().substr(0, 4), "VR 0");
    host.Write(DataFrame(4, "VR 0\r"));
    EXPECT_EQ(host.Read(8, kWait), AckFrame('A', 4));
    // Both faults are armed together and take effect in turn: the first sending of frame 5
    // vanishes, the second is answered N and the third A.
    station.LoseFramesIn(1);
    station.NakFramesIn(1);
    host.Write(DataFrame(5, "VR 1\r"));
    EXPECT_EQ(host.Drain(100), "");
    host.Write(DataFrame(5, "VR 1\r"));
    EXPECT_EQ(host.Read(8, kWait), AckFrame('N', 5));
    host.Write(DataFrame(5, "VR 1\r"));
    EXPECT_EQ(host.Read(8, kWait), AckFrame('A', 5));
    // Six faults were armed, one of each kind, and each took effect once.
    EXPECT_EQ(station.Counters().faultsApplied, 6u);
}

TEST_F(Framed, DelaysChangeTheOrderOnTheLine) {
    station.SetAckDelay(300);
    host.Write(DataFrame(0, "RV\r"));
    EXPECT_EQ(ReadReply(), "RV DIRbase SIM 1.00");  // it overtakes the acknowledgement
    EXPECT_EQ(ReadFrame(host, kWait).raw, AckFrame('A', 0));
    station.SetAckDelay(0);

    station.SetReplyDelay(300);
    host.Write(DataFrame(1, "RV\r"));
    EXPECT_EQ(host.Read(8, kWait), AckFrame('A', 1));
    // The acknowledgement came at once, and 100 ms of silence shows that the 300 ms delay holds
    // back just the reply.
    EXPECT_EQ(ReadFrame(host, 100).type, 0);
    EXPECT_EQ(ReadFrame(host, kWait).data, "RV DIRbase SIM 1.00");
}

TEST_F(Framed, MutedAndOverriddenReplies) {
    station.SetMuteReplies(true);
    host.Write(DataFrame(1, "RV\r"));
    EXPECT_EQ(host.Read(8, kWait), AckFrame('A', 1));
    EXPECT_EQ(host.Drain(150), "");
    station.SetMuteReplies(false);
    // Number 1 was sent by hand without Command(), so the fixture's count is moved past it.
    seq = 2;
    station.OverrideReply("RV", "ERR busy");
    station.OverrideReply("VP", "");
    EXPECT_EQ(Command("RV\r"), "ERR busy");
    EXPECT_EQ(Command("VP\r"), "<none>");
    station.ClearReplyOverrides();
    EXPECT_EQ(Command("RV\r"), "RV DIRbase SIM 1.00");
}

TEST_F(Framed, LostAcknowledgementFromTheHostMeansAResend) {
    station.LoseAcksIn(1);
    ASSERT_TRUE(station.SendText("EV 7,7"));
    Frame first = ReadFrame(host, kWait);
    host.Write(AckFrame('A', static_cast<uint8_t>(first.seq)));  // goes unheard
    // The station never took in the first acknowledgement, so this copy comes from the time-out.
    Frame again = ReadFrame(host, kWait);
    EXPECT_EQ(again.raw, first.raw);
    host.Write(AckFrame('A', static_cast<uint8_t>(again.seq)));
    EXPECT_TRUE(station.WaitFor([&] { return station.FramesQueued() == 0; }, kWait));
    EXPECT_EQ(station.Counters().resendsOut, 1u);
}

TEST_F(Framed, RandomCommandsGetOneWellFormedReplyEach) {
    // TM and TP are left out because they bring a second frame from the radio network, which would
    // upset the count of one reply for each command.
    const char* words[] = {"RV", "VP", "CP", "VR", "CR", "RTS", "ITS", "RRS", "IRS", "Q"};
    const char tail[] = "0123456789 =,-+\"\\xXabNetIdRepeat\r\x1b\x80";
    // The fixed start value makes each run send the same 300 commands, so a failure can be
    // repeated. 300 commands also take the host's number past 255 and back to 1.
    uint32_t x = 99;
    auto next = [&] { return (x = x * 1103515245 + 12345) >> 16; };
    for (int i = 0; i < 300; ++i) {
        std::string word = words[next() % 10];
        std::string text = word + (next() % 4 ? " " : "");
        for (int n = static_cast<int>(next() % 12); n > 0; --n)
            text += tail[next() % (sizeof tail - 1)];
        std::string reply = Command(text);
        EXPECT_TRUE(reply == "ERR" || reply.rfind(word, 0) == 0) << text << " -> " << reply;
    }
    EXPECT_TRUE(station.WaitFor([&] { return station.FramesQueued() == 0; }, kWait));
}

TEST_F(Framed, NoiseDoesNotStopTheStation) {
    uint32_t x = 12345;
    std::string noise;
    for (int i = 0; i < 20000; ++i) {
        x = x * 1103515245 + 12345;
        noise += static_cast<char>(x >> 24);
    }
    host.Write(noise);
    host.Drain(1000);  // whatever it made of that, and the pause ends any frame
    // Number 0 is taken whatever came before, so a frame that happened to form in the noise cannot
    // turn this one into a repeat.
    host.Write("\x1b" + DataFrame(0, "RV\r"));  // a stray ESC just before a frame
    Frame ack = ReadFrame(host, kWait);
    EXPECT_EQ(ack.raw, AckFrame('A', 0));
}

}  // namespace
