// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The radio client against the simulated base station, over a pty and over
// TCP on 127.0.0.1, with the station's faults on the line.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "DIRir32.h"
#include "base_station.h"
#include "common/platform.h"
#include "pty_pair.h"
#include "rfnet/rfnet_state.h"
#include "tcp_listener.h"

namespace dirir::test {
namespace {

// Chooses how Start joins the library to the station and which port setting TearDown clears;
// INSTANTIATE_TEST_SUITE_P runs the RadioEndToEnd tests once for each value.
enum class Transport { kPty, kTcp };

// The fixtures and RadioGiveUp share this one port number, so each test has to leave the port
// closed and its device or address cleared for the next.
constexpr int32_t kPort = 42;

// Holds one station and the transport it runs on. Only one of pty and listener is set, so a test
// can also tell the transport by checking pty for null.
class RadioEndToEnd : public ::testing::TestWithParam<Transport> {
  protected:
    void SetUp() override { Start(19200); }
    // Kept apart from SetUp so that a test can call it again with another rate, as
    // HuntFindsTheStationAt9600 does. It also points the library port at the new pty or listener,
    // so the port must not be open at that time.
    void Start(int rate) {
        // Replacing the station first destroys an earlier one while its pty or listener still
        // exists; those are replaced further down.
        base = std::make_unique<sim::BaseStation>(rate);
        base->SetVersion("E2E 2.0");
        sim::SimTerminal echo;
        // Terminal 7 sends back what it receives, which gives EveryExport its RM text.
        echo.echo = true;
        base->AddTerminal(7, echo);
        sim::SimTerminal away;
        // Terminal 9 cannot be reached. Commands to it still get their normal reply; the failure
        // comes later as a text in the receive buffer.
        away.reachable = false;
        base->AddTerminal(9, away);
        if (GetParam() == Transport::kPty) {
            pty = std::make_unique<sim::PtyPair>();
            ASSERT_TRUE(pty->Ok());
            ASSERT_TRUE(base->Start(*pty));
            ASSERT_EQ(ComSetDevice(kPort, pty->SlavePath().c_str()), 0);
        } else {
            listener = std::make_unique<sim::TcpListener>();
            ASSERT_TRUE(listener->Ok());
            ASSERT_TRUE(base->Start(*listener));
            ASSERT_EQ(ComSetAddress(kPort, COM_ADDRESS_TCP, "127.0.0.1", listener->Port()), 0);
        }
    }
    // Runs after failed tests too, and after tests that have already closed the port, so the
    // result of RFnetClose is not checked.
    void TearDown() override {
        RFnetClose(kPort);
        if (base) base->Stop();
        if (GetParam() == Transport::kPty)
            ComSetDevice(kPort, "");
        else
            ComSetAddress(kPort, COM_ADDRESS_TCP, "", 0);
    }
    // The limit bounds how often a frame is sent: 3 leaves room for resends, while RadioGiveUp
    // passes 1 so that a lost frame is not repeated.
    int32_t Open(int32_t limit = 3) { return RFnetOpen(kPort, 19200, 4096, 4096, limit); }
    // Waits for n texts in the receive buffer.
    bool WaitIncoming(int n) {
        // Polls for at most 300 times 10 ms, about 3 s. The count is read once more afterwards, so
        // the result reflects the buffer at the end and may cover more than n texts.
        for (int i = 0; i < 300 && RFnetRxBufCount(kPort) < n; ++i) SleepMs(10);
        return RFnetRxBufCount(kPort) >= n;
    }

    std::unique_ptr<sim::PtyPair> pty;
    std::unique_ptr<sim::TcpListener> listener;
    // Declared last and therefore destroyed first, before the pty or listener it was started on.
    std::unique_ptr<sim::BaseStation> base;
};

// The station goes away: over a pty the line hangs up (an unplugged adapter),
// over TCP the peer is gone and resets. Every command from then on ends with
// -511, not with the -1 of a station that does not answer.
TEST_P(RadioEndToEnd, ADeadLineEndsEveryCommandWithItsOwnCode) {
    ASSERT_EQ(Open(), 0);
    base->Stop();
    if (pty) pty->HangUp();
    // Starts as the code of a silent station, so the loop below is entered and goes on until the
    // line error shows, for at most three commands.
    int32_t first = RFNET_NO_REPLY;
    for (int i = 0; i < 3 && first != RFNET_ERR_LINE; ++i) {  // TCP: a send may still go out
        // Queueing still succeeds on a dead line; the failure is seen only through
        // RFnetWaitResult.
        ASSERT_EQ(RFnetGetBaseVersion(kPort), 0);
        first = RFnetWaitResult(kPort);
    }
    EXPECT_EQ(first, RFNET_ERR_LINE);
    // The error has to last: a different command, repeated three times, gets the same code from
    // both the wait and the fetch.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(RFnetTermInfo(kPort, 7), 0);
        EXPECT_EQ(RFnetWaitResult(kPort), RFNET_ERR_LINE);
        RFnetTermInfoRec info{};
        EXPECT_EQ(RFnetGetResult(kPort, &info), RFNET_ERR_LINE);
    }
    // A dead line does not close the link by itself, so the close still finds it open and returns
    // 0.
    EXPECT_EQ(RFnetClose(kPort), 0);
}

TEST_P(RadioEndToEnd, EveryExport) {
    ASSERT_EQ(Open(), 0);
    char version[RFNET_VERSION_SIZE];
    // RFnetOpen has already asked for the version, so its reply can be fetched before any command
    // is sent. A version reply has result code 1.
    EXPECT_EQ(RFnetGetResult(kPort, version), 1);
    EXPECT_STREQ(version, "E2E 2.0");
    ASSERT_EQ(RFnetGetBaseVersion(kPort), 0);
    EXPECT_EQ(RFnetWaitResult(kPort), 1);

    // Configuration.
    EXPECT_EQ(RFnetSetConfig(kPort, RFNET_KEY_NETID, 12), 0);
    EXPECT_EQ(RFnetWaitResult(kPort), RFNET_KIND_CP);
    EXPECT_EQ(RFnetSetConfig(kPort, RFNET_KEY_DEBUGFLAGS, 6), 0);
    EXPECT_EQ(RFnetWaitResult(kPort), RFNET_KIND_CP);
    // Checks at the station that both values arrived, before they are read back through the
    // library.
    EXPECT_EQ(base->Param(RFNET_KEY_NETID), 12u);
    EXPECT_EQ(base->Param(RFNET_KEY_DEBUGFLAGS), 6u);
    // The pattern for the commands here: the call returns 0 once queued, RFnetWaitResult returns
    // the kind of the reply, and RFnetGetResult fills the record that belongs to that kind.
    EXPECT_EQ(RFnetGetConfig(kPort), 0);
    EXPECT_EQ(RFnetWaitResult(kPort), RFNET_KIND_VP);
    RFnetConfigRec config{};
    EXPECT_EQ(RFnetGetResult(kPort, &config), RFNET_KIND_VP);
    EXPECT_EQ(config.NetId, 12);
    EXPECT_EQ(config.DebugFlags, 6);
    EXPECT_EQ(config.HostRate, 19200);
    EXPECT_EQ(config.rate, 19200);
    EXPECT_EQ(config.txSize, 4096);
    // The test never sets this parameter, so the record is compared with the station's own value
    // rather than a literal.
    EXPECT_EQ(config.Switches, int32_t(base->Param(18)));

    EXPECT_EQ(RFnetSetRadioConfig(kPort, 1, 3, 25), 0);
    EXPECT_EQ(RFnetWaitResult(kPort), RFNET_KIND_CR);
    EXPECT_EQ(base->RadioParam(1, 3), 25);
    EXPECT_EQ(RFnetGetRadioConfig(kPort, 1), 0);
    EXPECT_EQ(RFnetWaitResult(kPort), RFNET_KIND_VR);
    RFnetRadioConfigRec radio{};
    EXPECT_EQ(RFnetGetResult(kPort, &radio), RFNET_KIND_VR);
    EXPECT_EQ(radio.radio, 1);
    EXPECT_EQ(radio.param3, 25);

    // Terminal and repeater information.
    base->SetTerminalInfo(5, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0b1011);
    EXPECT_EQ(RFnetTermInfo(kPort, 5), 0);
    EXPECT_EQ(RFnetWaitResult(kPort), RFNET_KIND_RTS);
    RFnetTermInfoRec term{};
    EXPECT_EQ(RFnetGetResult(kPort, &term), RFNET_KIND_RTS);
    // The bits do not come last in the record: 0b1011, which is 11, sits between the sixth and
    // seventh values. Comparing whole records catches a swapped field.
    RFnetTermInfoRec want{5, 1, 2, 3, 4, 5, 6, 11, 7, 8, 9, 10};
    EXPECT_EQ(std::memcmp(&term, &want, sizeof term), 0);
    base->SetTerminalInfo(0, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}, 0);
    EXPECT_EQ(RFnetTermInfo(kPort, 0), 0);
    EXPECT_EQ(RFnetWaitResult(kPort), RFNET_KIND_RTS);
    // A value the reply must overwrite: the station holds 0 for the bits, so reading 0 afterwards
    // shows that the field was really written.
    term.bits = 77;
    EXPECT_EQ(RFnetGetResult(kPort, &term), RFNET_KIND_RTS);
    EXPECT_EQ(term.number, 0);
    EXPECT_EQ(term.bits, 0);
    EXPECT_EQ(term.value7, 70);
    EXPECT_EQ(term.value10, 100);
    EXPECT_EQ(RFnetTermInfoClear(kPort, 5), 0);
    EXPECT_EQ(RFnetWaitResult(kPort), RFNET_KIND_ITS);
    base->SetRepeaterInfo(3, {1, 2, 3, 4, 5, 6, 7}, 8);
    EXPECT_EQ(RFnetRepInfo(kPort, 3), 0);
    EXPECT_EQ(RFnetWaitResult(kPort), RFNET_KIND_RRS);
    RFnetRepInfoRec rep{};
    EXPECT_EQ(RFnetGetResult(kPort, &rep), RFNET_KIND_RRS);
    EXPECT_EQ(rep.number, 3);
    EXPECT_EQ(rep.value7, 7);
    EXPECT_EQ(rep.last, 8);
    EXPECT_EQ(RFnetRepInfoClear(kPort, 3), 0);
    EXPECT_EQ(RFnetWaitResult(kPort), RFNET_KIND_IRS);

    // A message round trip, a ping, and what comes back.
    const char data[] = {'h', 'i', '"', '\\', 0x01, char(0xC8), 0x7F};
    // Seven bytes without a terminating zero, among them a quote, a backslash, a control byte and
    // one above 0x7F. They must reach the terminal and return in the echo unchanged, so both
    // checks compare by length.
    EXPECT_EQ(RFnetTxMsg(kPort, 7, data, sizeof data), 0);
    EXPECT_EQ(RFnetWaitResult(kPort), RFNET_KIND_TM);
    RFnetTxReplyRec tx{};
    EXPECT_EQ(RFnetGetResult(kPort, &tx), RFNET_KIND_TM);
    EXPECT_EQ(tx.terminal, 7);
    EXPECT_EQ(RFnetTxMsg(kPort, 9, "x", 1), 0);
    EXPECT_EQ(RFnetWaitResult(kPort), RFNET_KIND_TM);
    EXPECT_EQ(RFnetTxPing(kPort, 7, "", 0), 0);
    EXPECT_EQ(RFnetWaitResult(kPort), RFNET_KIND_TP);
    EXPECT_EQ(RFnetTxPing(kPort, 9, "", 0), 0);
    EXPECT_EQ(RFnetWaitResult(kPort), RFNET_KIND_TP);
    EXPECT_TRUE(base->RaiseEvent(4, 7));
    ASSERT_TRUE(WaitIncoming(6));  // MT, RM (echo), ETM, PR, ETP, EV
    EXPECT_EQ(base->TerminalReceived(7).at(0), std::string(data, sizeof data));
    EXPECT_EQ(RFnetTxBufCount(kPort), 0);
    EXPECT_EQ(RFnetTxBufFree(kPort), 4096);
    EXPECT_GT(RFnetRxBufBytes(kPort), 0);
    EXPECT_EQ(RFnetRxBufFree(kPort), 4096 - RFnetRxBufBytes(kPort));
    // Indexed directly by message kind; the kinds expected here are 12 to 17, hence 18 entries.
    int seen[18] = {};
    for (int i = 0; i < 6; ++i) {
        EXPECT_GT(RFnetRxMsgBytes(kPort), 0);
        RFnetRxMsgRec m{};
        int32_t kind = RFnetRxMsg(kPort, &m);
        // Stops the test before an error code, which is negative, could be used as an index.
        ASSERT_GE(kind, 12);
        seen[kind]++;
        if (kind == RFNET_KIND_RM) {
            EXPECT_EQ(m.terminal, 7);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(m.data), std::size_t(m.count)),
                      std::string(data, sizeof data));
        }
        if (kind == RFNET_KIND_EV) {
            EXPECT_EQ(m.event, 4);
            EXPECT_EQ(m.terminal, 7);
        }
    }
    // Six texts were read, so one of each kind means that none is missing and none came twice.
    for (int kind = 12; kind <= 17; ++kind) EXPECT_EQ(seen[kind], 1) << kind;
    EXPECT_EQ(RFnetRxMsgBytes(kPort), RFNET_ERR_RX_EMPTY);

    EXPECT_TRUE(base->TerminalSends(7, "again"));
    // The text must have arrived before the clear, or the count of 0 afterwards would prove
    // nothing.
    ASSERT_TRUE(WaitIncoming(1));
    EXPECT_EQ(RFnetRxBufClear(kPort), 0);
    EXPECT_EQ(RFnetRxBufCount(kPort), 0);
    EXPECT_EQ(RFnetTxBufClear(kPort), 0);
    // On a line without faults the library must not have sent any frame twice.
    EXPECT_EQ(base->Counters().repeatsIn, 0u);
    EXPECT_EQ(RFnetClose(kPort), 0);
    EXPECT_EQ(RFnetClose(kPort), RFNET_ERR_NOT_OPEN);
    // Item 1 reads 1 while a port is open. After the close it gives 0 for a device but -17 for a
    // TCP address.
    EXPECT_EQ(ComGetConfig(kPort, 1), GetParam() == Transport::kPty ? 0 : -17);
}

TEST_P(RadioEndToEnd, ConfigurationItemsInAnotherOrderAndCase) {
    ASSERT_EQ(Open(), 0);
    base->SetParam(RFNET_KEY_NETID, 7);
    base->SetParam(RFNET_KEY_REPEAT, 5);
    // Names are matched without regard to case or position, and the unknown item Foo must not
    // disturb its neighbours.
    base->SetConfigReplyItems({"hostrate", "Foo=3", "NETID", "repeat", "TxRetries"});
    EXPECT_EQ(RFnetGetConfig(kPort), 0);
    EXPECT_EQ(RFnetWaitResult(kPort), RFNET_KIND_VP);
    RFnetConfigRec config;
    // A recognisable fill: fields the reply does not name must keep it, as NetRate does below,
    // because RFnetGetResult writes only the items it received.
    std::memset(&config, 0xAB, sizeof config);
    EXPECT_EQ(RFnetGetResult(kPort, &config), RFNET_KIND_VP);
    EXPECT_EQ(config.NetId, 7);
    EXPECT_EQ(config.Repeat, 5);
    EXPECT_EQ(config.HostRate, 19200);
    EXPECT_EQ(config.TxRetries, int32_t(base->Param(RFNET_KEY_TXRETRIES)));
    EXPECT_EQ(config.NetRate, int32_t(0xABABABAB));  // not in the reply
}

TEST_P(RadioEndToEnd, OpenFailsCleanlyWhenTheVersionNeverComes) {
    // Must come before Open, which asks for the version itself and fails when no answer comes. The
    // failed open has to leave no link behind, hence the not-open codes below.
    base->SetMuteReplies(true);
    EXPECT_EQ(Open(), RFNET_NO_REPLY);
    EXPECT_EQ(RFnetClose(kPort), RFNET_ERR_NOT_OPEN);
    EXPECT_EQ(RFnetTxBufCount(kPort), RFNET_ERR_NOT_OPEN);
    if (GetParam() == Transport::kPty) {
        EXPECT_EQ(ComGetConfig(kPort, 1), 0);
    }
    base->SetMuteReplies(false);
    // The second open therefore meets a station in framed mode and has to succeed from there.
    base->SetMode(sim::BaseStationMode::Framed);
    EXPECT_EQ(Open(), 0);  // simply repeated
}

// Once the timers of the last exchange have run out, the worker sleeps on
// its line until something comes: no wake-ups of its own.
TEST_P(RadioEndToEnd, IdleLinkSleepsOnItsLine) {
    ASSERT_EQ(Open(), 0);
    // Reaches into the library's internal state, since the exported calls used here show neither
    // the timers nor the wake-up count.
    RFnetState* link = FindLink(kPort);
    ASSERT_NE(link, nullptr);
    // Waits up to 30 s for all three timers to stop. One still running could wake the worker
    // during the measurement and change the count.
    for (int i = 0; i < 3000 && (link->receiveTimer.Running() || link->ackTimer.Running() ||
                                 link->replyTimer.Running());
         ++i)
        SleepMs(10);
    ASSERT_FALSE(link->receiveTimer.Running() || link->ackTimer.Running() ||
                 link->replyTimer.Running());
    uint32_t wakeUps = link->wakeUps;
    SleepMs(300);
    EXPECT_EQ(link->wakeUps, wakeUps);
    EXPECT_EQ(RFnetGetConfig(kPort), 0);  // and a command still wakes it
    EXPECT_EQ(RFnetWaitResult(kPort), RFNET_KIND_VP);
}

INSTANTIATE_TEST_SUITE_P(Transports, RadioEndToEnd,
                         ::testing::Values(Transport::kPty, Transport::kTcp),
                         [](const ::testing::TestParamInfo<Transport>& info) {
                             return info.param == Transport::kPty ? "Pty" : "Tcp";
                         });

// A suite of its own, so that its tests run over a pty only while reusing the whole RadioEndToEnd
// fixture.
class RadioOnPty : public RadioEndToEnd {};

TEST_P(RadioOnPty, HuntFindsTheStationAt9600) {
    // SetUp has already started a station at 19200; it is stopped and replaced by one at 9600,
    // although Open still asks for 19200.
    base->Stop();
    Start(9600);
    ASSERT_EQ(Open(), 0);
    // Opening raises the station from 9600 to the requested rate instead of staying at the rate
    // where it was found. The checks below look for the command that did it and for the port's own
    // rate.
    EXPECT_EQ(base->Rate(), 19200);
    bool announced = false;
    for (const std::string& line : base->DialogueReceived())
        announced |= line == "CP HostRate=19200";
    EXPECT_TRUE(announced);
    EXPECT_EQ(ComGetConfig(kPort, 2), 19200);
    EXPECT_EQ(RFnetGetConfig(kPort), 0);
    EXPECT_EQ(RFnetWaitResult(kPort), RFNET_KIND_VP);
}

TEST_P(RadioOnPty, DialogueAmongStrayBytes) {
    base->SetStrayBytes(20);
    EXPECT_EQ(Open(), 0);
}

TEST_P(RadioOnPty, RefusedBesideANetworkMaster) {
    ASSERT_EQ(QVnetmOpen(kPort, 19200, 256, 256, 1, 3), 0);
    EXPECT_EQ(Open(), RFNET_ERR_IN_USE);
    EXPECT_NE(QVnetmComStatus(kPort), -105);  // the master is untouched
    // The refused open must not have closed the port under the master, so item 1 still reads 1.
    EXPECT_EQ(ComGetConfig(kPort, 1), 1);
    EXPECT_EQ(QVnetmClose(kPort), 0);
    EXPECT_EQ(Open(), 0);
}

// Faults on the line: every command still gets its reply, nothing queued is lost.
struct Fault {
    // Becomes part of the test name, so it may hold only letters, digits and underscores.
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything. The test
    // calls it twice, once for the commands and once for the event.
    void (*apply)(sim::BaseStation& base);
};
// The counts must stay below the send limit of 3 given to RFnetOpen. With two refused command
// frames, for example, the third sending gets through.
const Fault kFaults[] = {
    {"LostAck", [](sim::BaseStation& b) { b.DropAcksOut(1); }},
    {"CorruptAck", [](sim::BaseStation& b) { b.CorruptAcksOut(1); }},
    {"LostReplyFrame", [](sim::BaseStation& b) { b.DropFramesOut(1); }},
    {"CorruptReplyFrame", [](sim::BaseStation& b) { b.CorruptFramesOut(1); }},
    {"LostCommandFrame", [](sim::BaseStation& b) { b.LoseFramesIn(1); }},
    {"RefusedCommandFrames", [](sim::BaseStation& b) { b.NakFramesIn(2); }},
    {"SlowAcks", [](sim::BaseStation& b) { b.SetAckDelay(300); }},
};

class RadioFaults : public ::testing::TestWithParam<Fault> {
  protected:
    void SetUp() override {
        base.SetVersion("F 1");
        ASSERT_TRUE(pty.Ok());
        ASSERT_TRUE(base.Start(pty));
        ASSERT_EQ(ComSetDevice(kPort, pty.SlavePath().c_str()), 0);
    }
    void TearDown() override {
        RFnetClose(kPort);
        base.Stop();
        ComSetDevice(kPort, "");
    }
    sim::PtyPair pty;
    sim::BaseStation base{19200};
};

// The reply to the command queued last, or a clean -1 and then the late
// reply (the reply timer starts when a command is queued and runs as long as
// one acknowledgement wait, so a resent frame's reply comes after it).
int32_t ReplyOrLateReply(int32_t kind, void* record) {
    int32_t status = RFnetWaitResult(kPort);
    if (status != -1 && status != kind) return status;
    for (int i = 0; i < 800; ++i) {
        if (RFnetGetResult(kPort, record) == kind) return kind;
        SleepMs(10);
    }
    return -1;
}

TEST_P(RadioFaults, CommandsGetTheirRepliesAndNothingQueuedIsLost) {
    ASSERT_EQ(RFnetOpen(kPort, 19200, 4096, 4096, 3), 0);
    base.SetRepeaterInfo(2, {1, 2, 3, 4, 5, 6, 7}, 9);
    // Drops what the opening logged, so that only the three commands below are compared. The fault
    // is applied after the open for the same reason: it should hit the commands, not the opening.
    base.ResetLog();
    GetParam().apply(base);
    // The three commands are queued without waiting in between; only the reply to the last one is
    // fetched.
    EXPECT_EQ(RFnetSetConfig(kPort, RFNET_KEY_NETID, 3), 0);
    EXPECT_EQ(RFnetTermInfoClear(kPort, 4), 0);
    EXPECT_EQ(RFnetRepInfo(kPort, 2), 0);
    RFnetRepInfoRec rep{};
    EXPECT_EQ(ReplyOrLateReply(RFNET_KIND_RRS, &rep), RFNET_KIND_RRS);
    EXPECT_EQ(rep.last, 9);
    // All three carried out once, in order.
    EXPECT_TRUE(base.WaitFor([&] { return base.CommandsReceived().size() >= 3; }, 9000));
    // The exact list also catches a resent frame that was carried out twice, as it would appear as
    // a fourth entry.
    std::vector<std::string> expected = {"CP NetId=3\r", "ITS 4", "RRS 2"};
    EXPECT_EQ(base.CommandsReceived(), expected);
    // The station can have carried out a command before its acknowledgement reaches the library,
    // so the transmit buffer gets up to 5 s to empty.
    for (int i = 0; i < 500 && RFnetTxBufCount(kPort) > 0; ++i) SleepMs(10);
    EXPECT_EQ(RFnetTxBufCount(kPort), 0);
    // An unsolicited text arrives once, whatever the station had to resend.
    base.ResetLog();
    GetParam().apply(base);
    EXPECT_TRUE(base.RaiseEvent(8, 1));
    // Once the station has nothing queued, its resends are over, so a duplicate would show in the
    // count below.
    EXPECT_TRUE(base.WaitFor([&] { return base.FramesQueued() == 0; }, 5000));
    for (int i = 0; i < 200 && RFnetRxBufCount(kPort) == 0; ++i) SleepMs(10);
    EXPECT_EQ(RFnetRxBufCount(kPort), 1);
}

TEST(RadioGiveUp, AFrameNeverHeardEndsInACleanMinusOneAndTheQueueGoesOn) {
    sim::PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    sim::BaseStation base(19200);
    ASSERT_TRUE(base.Start(pty));
    ASSERT_EQ(ComSetDevice(kPort, pty.SlavePath().c_str()), 0);
    // A limit of 1 means no second try, so the single lost frame is given up for good.
    ASSERT_EQ(RFnetOpen(kPort, 19200, 4096, 4096, 1), 0);
    base.ResetLog();
    base.LoseFramesIn(1);
    EXPECT_EQ(RFnetTermInfo(kPort, 1), 0);  // never heard, sent only once
    EXPECT_EQ(RFnetWaitResult(kPort), -1);
    EXPECT_EQ(RFnetTermInfo(kPort, 2), 0);
    EXPECT_EQ(RFnetRepInfo(kPort, 3), 0);  // the result belongs to this one
    // Queueing the RRS command replaced the pending result of the RTS before it, so the wait
    // returns the kind of the later command.
    EXPECT_EQ(RFnetWaitResult(kPort), RFNET_KIND_RRS);
    RFnetRepInfoRec rep{};
    EXPECT_EQ(RFnetGetResult(kPort, &rep), RFNET_KIND_RRS);
    EXPECT_EQ(rep.number, 3);
    EXPECT_TRUE(base.WaitFor([&] { return base.CommandsReceived().size() >= 2; }, 5000));
    // The lost command for terminal 1 is absent, while RTS 2 was still carried out although nobody
    // fetched its result.
    std::vector<std::string> expected = {"RTS 2", "RRS 3"};
    EXPECT_EQ(base.CommandsReceived(), expected);
    EXPECT_EQ(RFnetClose(kPort), 0);
    base.Stop();
    ComSetDevice(kPort, "");
}

INSTANTIATE_TEST_SUITE_P(OnPty, RadioOnPty, ::testing::Values(Transport::kPty),
                         [](const auto&) { return std::string("Pty"); });
INSTANTIATE_TEST_SUITE_P(Line, RadioFaults, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<Fault>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace dirir::test
