// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Terminals that go quiet and come back, the minute statistics, and a radio
// link collected into the same tables.
#include "base_station.h"
#include "e2e_fixture.h"
#include "tcp_listener.h"

namespace dirir::collect::test {
namespace {

// Covers two things a collector has to tell apart from plain message traffic: a terminal that
// stops answering on a healthy line, and a radio base station feeding the same tables as wired
// lines. Both cases wait for "line_opened" before acting, so that faults and sends meet a working
// connection. Results are read from the store's events and messages and from the collector's live
// status.
TEST_P(CollectEndToEnd, TellsWhenATerminalGoesSilentAndComesBack) {
    sim::TerminalNetwork& net = Network(2);
    // A low threshold of 3 unanswered polls keeps the case short. As a key of the line, it fits
    // straight after LineToml()'s own keys.
    StartCollector(LineToml("dock", "silent_after_polls = 3\n"));
    ASSERT_TRUE(Eventually([&] { return !Events("line_opened").empty(); }));
    sim::TerminalFaults silent;
    silent.silent = true;
    net.SetFaults(2, silent);
    ASSERT_TRUE(Eventually([&] { return !Events("terminal_silent").empty(); }, 20));
    EXPECT_EQ(Events("terminal_silent")[0].row.terminal, 2);
    LineStatus line;
    ASSERT_TRUE(collector_->status().Line("dock", line));
    // The list is in address order from 0, so [1] is terminal 2.
    EXPECT_TRUE(line.terminals[1].silent);
    EXPECT_FALSE(line.terminals[0].silent);
    EXPECT_GT(line.terminals[1].timeouts, 0);
    net.SetFaults(2, sim::TerminalFaults{});
    ASSERT_TRUE(Eventually([&] { return !Events("terminal_back").empty(); }, 20));
    EXPECT_TRUE(Events("line_failed").empty());  // a silent terminal is not a dead line
    StopCollector();
    // The stop writes the terminals' counts.
    std::vector<StoredEvent> all = Events();
    // One event covers the whole silence, not one per unanswered poll. Counting after the stop
    // takes in anything written late.
    EXPECT_EQ(Events("terminal_silent").size(), 1u);
}

TEST_P(CollectEndToEnd, CollectsARadioLinkIntoTheSameTables) {
    sim::TcpListener listener;
    sim::BaseStation station;
    station.AddTerminal(1);
    station.AddTerminal(2);
    ASSERT_TRUE(listener.Ok());
    ASSERT_TRUE(station.Start(listener));
    StartCollector("[[radio]]\nname = \"radio\"\ntcp = \"127.0.0.1:" +
                   std::to_string(listener.Port()) + "\"\n");
    ASSERT_TRUE(Eventually([&] { return !Events("line_opened").empty(); }));
    ASSERT_TRUE(station.TerminalSends(2, "caf\xE9 by radio"));
    ASSERT_TRUE(station.RaiseEvent(7, 1));
    ASSERT_TRUE(
        Eventually([&] { return Messages().size() == 1 && !Events("base_event").empty(); }));
    // Same columns as for a wired line; the radio's name fills the line part of the key.
    const StoredMessage m = Messages()[0];
    EXPECT_EQ(m.row.key.line, "radio");
    EXPECT_EQ(m.row.terminal, 2);
    EXPECT_EQ(m.row.body, "caf\xE9 by radio");
    EXPECT_EQ(m.row.text, "caf\xC3\xA9 by radio");
    ASSERT_EQ(collector_->status().QueueOutbox("radio", 1, "to the forklift").code,
              CommandResult::Ok);
    ASSERT_TRUE(Eventually([&] { return station.TerminalReceived(1).size() == 1; }));
    EXPECT_EQ(station.TerminalReceived(1)[0], "to the forklift");
    // The collector goes first, so it does not see the station vanish and take that for a failed
    // line.
    StopCollector();
    station.Stop();
}

}  // namespace
}  // namespace dirir::collect::test
