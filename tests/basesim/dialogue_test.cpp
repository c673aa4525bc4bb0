// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The plain-text dialogue and the line rate, seen from the host's end of a pty.
#include <gtest/gtest.h>

#include "base_station.h"
#include "basesim/host_line.h"
#include "pty_pair.h"

namespace {

using basesim_test::HostLine;
using dirir::sim::BaseStation;
using dirir::sim::BaseStationMode;
using dirir::sim::PtyPair;

// A std::string rather than a literal, so that + joins it to the command texts.
const std::string kEsc = "\x1b";

// Host and station sit at the two ends of one pty, both starting at 9600. The pty is declared
// first because the host opens its slave path, and it is destroyed last.
class Dialogue : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(pty.Ok());
        ASSERT_TRUE(host.Ok());
        ASSERT_TRUE(station.Start(pty));
    }
    // The answer argument is the number of bytes to read, the closing CR included. To prove
    // silence, a test asks for one byte with a short time-out and expects an empty string.
    std::string Ask(const std::string& text, std::size_t answer, int timeoutMs = 2000) {
        host.Write(text);
        return host.Read(answer, timeoutMs);
    }
    PtyPair pty;
    HostLine host{pty.SlavePath(), 9600};
    BaseStation station{9600};
};

TEST_F(Dialogue, FullDialogueSwitchesToTheAnnouncedRate) {
    EXPECT_EQ(Ask(kEsc + "DM\r", 3), "DM\r");
    EXPECT_EQ(station.Mode(), BaseStationMode::Command);
    // The name and the value may be joined by "=" or by a space; this dialogue uses both.
    EXPECT_EQ(Ask("CP HostRate=19200\r", 3), "CP\r");
    EXPECT_EQ(Ask("CP HostProt 1\r", 3), "CP\r");
    EXPECT_EQ(Ask("CP HostMode 1\r", 3), "CP\r");
    EXPECT_EQ(Ask("CP HostEcho 0\r", 3), "CP\r");
    EXPECT_EQ(Ask(kEsc + "OM\r", 3), "OM\r");
    // The "OM" answer is still read at 9600, so the station changes its rate only after it; hence
    // the wait rather than a direct check.
    EXPECT_TRUE(station.WaitFor([&] { return station.Rate() == 19200; }, 2000));
    EXPECT_EQ(station.Mode(), BaseStationMode::Framed);
    EXPECT_EQ(station.Param(9), 1u);
    EXPECT_EQ(station.Param(7), 1u);
    EXPECT_EQ(station.Param(8), 0u);
    // The lines are logged without the leading ESC and the closing CR.
    EXPECT_EQ(station.DialogueReceived(),
              (std::vector<std::string>{"DM", "CP HostRate=19200", "CP HostProt 1", "CP HostMode 1",
                                        "CP HostEcho 0", "OM"}));
}

TEST_F(Dialogue, StrayBytesGoBeforeEachAnswer) {
    station.SetStrayBytes(20);
    // 20 stray bytes and the 3 of "DM\r" make 23.
    EXPECT_EQ(Ask(kEsc + "DM\r", 23), std::string(20, '~') + "DM\r");
    EXPECT_EQ(Ask("CP HostProt 1\r", 23), std::string(20, '~') + "CP\r");
}

TEST_F(Dialogue, EchoUntilHostEchoIsTurnedOff) {
    station.SetParam(8, 1);
    EXPECT_EQ(Ask(kEsc + "DM\r", 3), "DM\r");  // framed until then: no echo
    // 14 echoed bytes, CR included, and the 3 of the answer make 17.
    EXPECT_EQ(Ask("CP HostMode 1\r", 17), "CP HostMode 1\rCP\r");
    // The line that turns the echo off is itself still echoed; the next one is not.
    EXPECT_EQ(Ask("CP HostEcho 0\r", 17), "CP HostEcho 0\rCP\r");
    EXPECT_EQ(Ask("CP HostMode 1\r", 3), "CP\r");
}

TEST_F(Dialogue, OtherLines) {
    EXPECT_EQ(Ask(kEsc + "DM\r", 3), "DM\r");
    EXPECT_EQ(Ask("VR 0\r", 29), "VR 0,10,20,30,40,50,60,70,80\r");
    EXPECT_EQ(Ask("CP Nothing=1\r", 4), "ERR\r");
    EXPECT_EQ(Ask("HELLO\r", 4), "ERR\r");
    EXPECT_EQ(Ask("\r\r", 1, 150), "");  // empty lines get no answer
    // An overlong line gets a single ERR, and the dialogue goes on with the next line.
    EXPECT_EQ(Ask(std::string(200, 'x') + "\r", 4), "ERR\r");
    EXPECT_EQ(Ask(kEsc + "OM\r", 3), "OM\r");
    // Framed now: a plain line without ESC is not heard.
    EXPECT_EQ(Ask("DM\r", 1, 150), "");
}

TEST_F(Dialogue, BytesAtAnotherRateAreNotUnderstood) {
    ASSERT_TRUE(host.SetRate(19200));
    EXPECT_EQ(Ask(kEsc + "DM\r", 1, 150), "");
    // ESC, D, M and CR. A pty passes bytes unchanged at any rate, so it is the station that
    // compares the rates and counts these as garbled.
    EXPECT_EQ(station.Counters().bytesGarbled, 4u);
    EXPECT_EQ(station.Mode(), BaseStationMode::Framed);
    ASSERT_TRUE(host.SetRate(9600));
    EXPECT_EQ(Ask(kEsc + "DM\r", 3), "DM\r");
}

TEST_F(Dialogue, WhatItSendsAtAnotherRateArrivesGarbled) {
    ASSERT_TRUE(host.SetRate(19200));
    ASSERT_TRUE(station.SendText("EV 1,2"));
    // The frame has 12 bytes around its text: M, D, two sequence digits, four length digits and
    // four CRC digits. With the 6 of "EV 1,2" that makes 18.
    std::string got = host.Read(18, 2000);
    ASSERT_EQ(got.size(), 18u);
    for (char c : got) EXPECT_GE(static_cast<unsigned char>(c), 0xF0);
}

TEST_F(Dialogue, HuntFindsTheStationsRate) {
    station.SetRate(4800);
    int answeredAt = 0;
    for (int rate : {9600, 1200, 2400, 4800, 9600, 19200, 38400}) {
        ASSERT_TRUE(host.SetRate(rate));
        // Two attempts at each rate, but the second is skipped once the station has answered, so
        // 4800 appears in the log with one "DM" only.
        for (int attempt = 0; attempt < 2 && answeredAt == 0; ++attempt)
            if (Ask(kEsc + "DM\r", 3, 200) == "DM\r") answeredAt = rate;
        if (answeredAt) break;
    }
    EXPECT_EQ(answeredAt, 4800);
    // Every attempt reached the line, each at its own rate.
    std::vector<std::pair<int, std::string>> seen;
    for (const auto& chunk : station.LineLog()) seen.emplace_back(chunk.rate, chunk.bytes);
    const std::string dm = kEsc + "DM\r";
    EXPECT_EQ(seen, (std::vector<std::pair<int, std::string>>{
                        {9600, dm + dm}, {1200, dm + dm}, {2400, dm + dm}, {4800, dm}}));
    // Announced at 4800; the station moves to 19200 after "OM".
    EXPECT_EQ(Ask("CP HostRate=19200\r", 3), "CP\r");
    EXPECT_EQ(Ask(kEsc + "OM\r", 3), "OM\r");
    EXPECT_TRUE(station.WaitFor([&] { return station.Rate() == 19200; }, 2000));
    host.Write(basesim_test::DataFrame(0, "RV\r"));  // still at 4800: not heard
    EXPECT_EQ(host.Drain(100), "");
    ASSERT_TRUE(host.SetRate(19200));
    host.Write("\r\r\r" + basesim_test::DataFrame(0, "RV\r"));
    EXPECT_EQ(host.Read(8, 2000), basesim_test::AckFrame('A', 0));
}

TEST_F(Dialogue, FrameOnTheAirWaitsThroughTheDialogue) {
    // Five seconds before a resend keeps the unacknowledged frame from being repeated in the
    // middle of the dialogue.
    station.SetTransmitPolicy(3, 5000);
    ASSERT_TRUE(station.SendText("EV 1,1"));
    basesim_test::Frame first = basesim_test::ReadFrame(host, 2000);
    ASSERT_EQ(first.type, 'D');
    EXPECT_EQ(first.seq, 0);
    host.Write(basesim_test::AckFrame('A', 0));
    // The acknowledgement has to be taken in first, so that "EV 1,2" is the only frame in flight
    // when the dialogue begins.
    ASSERT_TRUE(station.WaitFor([&] { return station.FramesQueued() == 0; }, 2000));
    ASSERT_TRUE(station.SendText("EV 1,2"));
    EXPECT_EQ(basesim_test::ReadFrame(host, 2000).seq, 1);  // not acknowledged
    EXPECT_EQ(Ask(kEsc + "DM\r", 3), "DM\r");
    ASSERT_TRUE(station.SendText("EV 1,3"));  // not sent in command mode
    EXPECT_EQ(host.Drain(100), "");
    EXPECT_EQ(Ask(kEsc + "OM\r", 3), "OM\r");
    // Both numbers start again at 0; the abandoned text goes first.
    basesim_test::Frame again = basesim_test::ReadFrame(host, 2000);
    EXPECT_EQ(again.seq, 0);
    EXPECT_EQ(again.data, "EV 1,2");
}

TEST_F(Dialogue, SilentStationHearsButNeverAnswers) {
    station.SetSilent(true);
    EXPECT_EQ(Ask(kEsc + "DM\r", 1, 150), "");
    // Silence holds back the answer only: the command was carried out and the mode has changed.
    EXPECT_EQ(station.Mode(), BaseStationMode::Command);
    station.SetSilent(false);
    EXPECT_EQ(Ask(kEsc + "DM\r", 3), "DM\r");
}

}  // namespace
