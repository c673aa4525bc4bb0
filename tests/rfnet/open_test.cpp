// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Opening and closing on a fake port: the plain-text dialogue, the rate
// hunt, the version query, and the undo of every step on failure.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "close_race.h"
#include "radio_fixture.h"

namespace dirir::test {
namespace {

// Runs the exported calls against a fake port that plays the base station. Each test gets a fresh
// port and script, and the link's worker answers through them on its own thread, so a link must be
// closed before the fixture goes away.
class RadioOpen : public ::testing::Test {
  protected:
    void SetUp() override {
        SetLineForLinks(&port);
        // The lambda looks up answers at each write, so a test can still change the rate or add
        // replies after SetUp.
        port.SetResponder([this](FakeLine& p, const std::string& w) { answers(p, w); });
    }
    void TearDown() override {
        // Closing comes first, while the port is still in place for the link to use. The result is
        // ignored because many tests have closed the link already. The fault switches are reset so
        // that a failed test does not spoil the next one.
        RFnetClose(kPort);
        SetLineForLinks(nullptr);
        fault::FailHeapAfter(-1);
        fault::FailThreadStart(false);
        fault::FailThreadPriority(false);
    }
    // Counts writes that equal the text as a whole; a frame that merely contains it does not
    // count.
    int Count(const std::string& text) {
        int n = 0;
        for (const std::string& w : port.Writes()) n += w == text;
        return n;
    }
    // A failed open must leave the port closed and the slot empty, so that closing finds nothing
    // to close.
    void ExpectUndone() {
        EXPECT_FALSE(port.IsOpen());
        EXPECT_EQ(FindLink(kPort), nullptr);
        EXPECT_EQ(RFnetClose(kPort), RFNET_ERR_NOT_OPEN);
    }

    static constexpr int32_t kPort = 250;
    FakeLine port;
    ScriptedAnswers answers;
};

TEST_F(RadioOpen, DialogueThenVersion) {
    ASSERT_EQ(RFnetOpen(kPort, 19200, 1024, 1024, 3), 0);
    // The order is part of the protocol: ESC DM opens the plain-text dialogue, the CP lines set
    // the host side, ESC OM ends it, and only then do framed messages start, with number 0.
    std::vector<std::string> expected = {
        "\x1B"
        "DM\r",
        "CP HostRate=19200\r",
        "CP HostProt 1\r",
        "CP HostMode 1\r",
        "CP HostEcho 0\r",
        "\x1B"
        "OM\r",
        "\r\r\r",
        "MD000003RV\rB7E2",
        "MA012EDC"};  // and the acknowledgement of the version reply
    // Comparing the complete list also shows that nothing was sent twice and nothing came in
    // between.
    EXPECT_EQ(port.Writes(), expected);
    char version[RFNET_VERSION_SIZE];
    // The result is the kind of the reply, 1 for the version, and the text is handed over without
    // its "RV " prefix.
    EXPECT_EQ(RFnetGetResult(kPort, version), 1);
    EXPECT_STREQ(version, "scripted 1.0");
    // The refused second open must not disturb the first link, which the close below still finds.
    EXPECT_EQ(RFnetOpen(kPort, 19200, 1024, 1024, 3), RFNET_ERR_IN_USE);
    EXPECT_EQ(RFnetClose(kPort), 0);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(RFnetClose(kPort), RFNET_ERR_NOT_OPEN);
}

TEST_F(RadioOpen, HuntFindsABaseStationLeftAt9600) {
    // The script stays silent to plain text at any other rate, so the link has to come down to
    // 9600 to be heard.
    answers.rate = 9600;
    ASSERT_EQ(RFnetOpen(kPort, 19200, 1024, 1024, 3), 0);
    // Two tries at the link's rate and at each slower rate, then one at 9600.
    EXPECT_EQ(Count("\x1B"
                    "DM\r"),
              2 + 2 * 3 + 1);
    // Stays false if the line is never sent, so the check covers both that it was sent and at
    // which rate.
    bool announced = false;
    for (const auto& [rate, text] : port.RatedWrites())
        if (text == "CP HostRate=19200\r") announced = rate == 9600;
    EXPECT_TRUE(announced);  // told at the rate it listens on
    auto log = port.Log();
    std::vector<std::string> configs;
    for (const std::string& entry : log)
        if (entry.compare(0, 7, "config ") == 0) configs.push_back(entry.substr(7));
    // The hunt begins at the slowest rate and works upwards. It stops at 9600, where the answer
    // comes, and the last entry is the switch back to the rate asked for.
    std::vector<std::string> expected = {"19200", "1200", "2400", "4800", "9600", "19200"};
    EXPECT_EQ(configs, expected);
    EXPECT_EQ(port.Rate(), 19200);  // back on the link's rate
}

TEST_F(RadioOpen, NoAnswerAtAnyRateGives518AndLeavesNoTrace) {
    // The hunt does not try 57600, so the script never answers. The full search costs 2 x 7 = 14
    // attempts.
    answers.rate = 57600;
    EXPECT_EQ(RFnetOpen(kPort, 19200, 1024, 1024, 3), RFNET_ERR_NO_BASE);
    EXPECT_EQ(Count("\x1B"
                    "DM\r"),
              14);  // twice at each of seven rates
    ExpectUndone();
}

TEST_F(RadioOpen, VersionNeverComesGivesMinusOneAndLeavesNoTrace) {
    // The script still acknowledges the query but sends no reply, so the open fails on the missing
    // answer and not on the transmission limit. By then the plain-text dialogue has succeeded, and
    // that progress has to be undone as well.
    answers.answerVersion = false;
    EXPECT_EQ(RFnetOpen(kPort, 19200, 1024, 1024, 3), RFNET_NO_REPLY);
    ExpectUndone();
}

TEST_F(RadioOpen, ArgumentChecksInOrder) {
    // Both the port and the limit are wrong here; getting the port code shows that the port is
    // checked first.
    EXPECT_EQ(RFnetOpen(-1, 19200, 64, 64, 11), RFNET_ERR_PORT);
    // Indexes run from 0 to 383, so 384 is the first one past the end.
    EXPECT_EQ(RFnetOpen(384, 19200, 64, 64, 3), RFNET_ERR_PORT);
    // Eleven is just above the highest limit allowed, and -1 just below the lowest.
    EXPECT_EQ(RFnetOpen(kPort, 19200, 64, 64, 11), RFNET_ERR_LIMIT);
    EXPECT_EQ(RFnetOpen(kPort, 19200, 64, 64, -1), RFNET_ERR_LIMIT);
    EXPECT_TRUE(port.Log().empty());  // the port was not touched
}

TEST_F(RadioOpen, PortLayerCodeIsPassedThrough) {
    // The link layer does not translate codes from the port: the caller gets the same -10.
    port.SetOpenResult(-10);
    EXPECT_EQ(RFnetOpen(kPort, 19200, 64, 64, 3), -10);
    EXPECT_EQ(FindLink(kPort), nullptr);
    for (const std::string& entry : port.Log()) EXPECT_NE(entry, "close");  // not ours to close
}

TEST_F(RadioOpen, EveryFailingStepIsUndone) {
    // The heap argument is the number of allocations that still succeed: 0 fails the record
    // itself, 1 the send buffer after it. The rows therefore depend on the order of allocations
    // during an open, and a new allocation there shifts them.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        int32_t code;
    } cases[] = {
        {"record", [] { fault::FailHeapAfter(0); }, RFNET_ERR_NO_MEMORY},
        {"send buffer", [] { fault::FailHeapAfter(1); }, RFNET_ERR_NO_MEMORY},
        {"receive buffer area", [] { fault::FailHeapAfter(4); }, RFNET_ERR_NO_MEMORY},
        {"reply store area", [] { fault::FailHeapAfter(6); }, RFNET_ERR_NO_MEMORY},
        {"worker start", [] { fault::FailThreadStart(true); }, RFNET_ERR_WORKER},
        {"worker priority", [] { fault::FailThreadPriority(true); }, RFNET_ERR_WORKER},
    };
    for (const Case& c : cases) {
        c.arrange();
        EXPECT_EQ(RFnetOpen(kPort, 19200, 64, 64, 3), c.code) << c.name;
        // The faults must be off before the repeat below, which has to succeed with the same
        // arguments.
        fault::FailHeapAfter(-1);
        fault::FailThreadStart(false);
        fault::FailThreadPriority(false);
        ExpectUndone();
        // And the call can simply be repeated.
        EXPECT_EQ(RFnetOpen(kPort, 19200, 64, 64, 3), 0) << c.name;
        EXPECT_EQ(RFnetClose(kPort), 0) << c.name;
    }
}

TEST_F(RadioOpen, SizesCountAsSixteenBits) {
    // Only the low 16 bits count: 19200 + 0x10000 becomes 19200, 0x10000 + 300 becomes 300 and
    // 0x20000 + 200 becomes 200. A limit of 0 is valid and means a single send.
    ASSERT_EQ(RFnetOpen(kPort, 19200 + 0x10000, 0x10000 + 300, 0x20000 + 200, 0), 0);
    // The version query leaves the send buffer when its acknowledgement has
    // been taken, which may come a worker cycle after the reply.
    for (int i = 0; i < 500 && RFnetTxBufCount(kPort) > 0; ++i) SleepMs(10);
    EXPECT_EQ(RFnetTxBufFree(kPort), 300);
    EXPECT_EQ(RFnetRxBufFree(kPort), 200);
    RFnetConfigRec config{};
    // The key must match the command text exactly, including its carriage return.
    answers.replies["VP\r"] = "VP NetId=9";
    ASSERT_EQ(RFnetGetConfig(kPort), 0);
    EXPECT_EQ(RFnetWaitResult(kPort), 5);
    EXPECT_EQ(RFnetGetResult(kPort, &config), 5);
    // The reply holds nothing but NetId, so the rate and both sizes are filled in from the link
    // itself, already cut to 16 bits.
    EXPECT_EQ(config.rate, 19200);
    EXPECT_EQ(config.txSize, 300);
    EXPECT_EQ(config.rxSize, 200);
    EXPECT_EQ(config.NetId, 9);
}

TEST_F(RadioOpen, WorkerCarriesCommandsAndUnsolicitedTexts) {
    // This command goes out without a carriage return, unlike "VP\r", so the key has none either.
    answers.replies["RTS 3"] = "RTS 3=1,2,3,4,5,6,101,7,8,9,10";
    ASSERT_EQ(RFnetOpen(kPort, 19200, 1024, 1024, 3), 0);
    ASSERT_EQ(RFnetTermInfo(kPort, 3), 0);
    EXPECT_EQ(RFnetWaitResult(kPort), 6);
    RFnetTermInfoRec info{};
    EXPECT_EQ(RFnetGetResult(kPort, &info), 6);
    EXPECT_EQ(info.bits, 5);
    // The command leaves the send buffer with its acknowledgement, which the
    // worker may take a cycle after the reply.
    for (int i = 0; i < 500 && RFnetTxBufCount(kPort) > 0; ++i) SleepMs(10);
    EXPECT_EQ(RFnetTxBufCount(kPort), 0);
    // Number 200 does not follow on from the script's earlier frames; the text is delivered all
    // the same.
    port.FeedText(DataFrame(200, "EV 4,2"));
    // The worker moves the text to the receive buffer on its own thread, so the test polls for up
    // to 2 s.
    for (int i = 0; i < 200 && RFnetRxBufCount(kPort) == 0; ++i) SleepMs(10);
    RFnetRxMsgRec message{};
    // The return value tells the kind of message, 17 for an event; the event number is the first
    // figure of "EV 4,2".
    EXPECT_EQ(RFnetRxMsg(kPort, &message), 17);
    EXPECT_EQ(message.event, 4);
}

TEST_F(RadioOpen, CallersOnSeveralThreadsLoseNothing) {
    ASSERT_EQ(RFnetOpen(kPort, 19200, 8192, 8192, 3), 0);
    constexpr int kThreads = 4, kEach = 25;
    std::vector<std::thread> callers;
    for (int t = 0; t < kThreads; ++t) {
        callers.emplace_back([t] {
            for (int i = 0; i < kEach; ++i) {
                // Each text is unique across the threads, for example 2007 for caller 2 at step 7,
                // so a lost message shows up as a missing entry.
                std::string data = std::to_string(t * 1000 + i);
                // A full buffer is expected under this load and is retried until the worker has
                // made room; any other code ends the loop.
                while (RFnetTxMsg(kPort, t, data.data(), int32_t(data.size())) == RFNET_ERR_TX_FULL)
                    SleepMs(1);
                // The results do not matter here; these calls are made so that queries overlap
                // with sending and receiving on the other threads.
                RFnetTxBufCount(kPort);
                RFnetGetResult(kPort, nullptr);
            }
        });
    }
    std::thread reader([this] {
        for (int i = 0; i < 20; ++i) {
            port.FeedText(
                DataFrame(static_cast<uint8_t>(100 + i), "EV " + std::to_string(i) + ",1"));
            SleepMs(5);
        }
    });
    for (std::thread& c : callers) c.join();
    reader.join();
    // The callers are done once their texts are queued, so the buffer has to drain before the
    // writes are counted.
    for (int i = 0; i < 500 && RFnetTxBufCount(kPort) > 0; ++i) SleepMs(10);
    EXPECT_EQ(RFnetTxBufCount(kPort), 0);
    std::set<std::string> sent;
    // Cuts off the 8 header characters and the 4 CRC digits. A repeated frame has the same text
    // and collapses in the set, so retransmissions do not upset the count of 4 x 25 + 1 = 101.
    for (const std::string& w : port.Writes())
        if (w.compare(0, 2, "MD") == 0) sent.insert(w.substr(8, w.size() - 12));
    EXPECT_EQ(sent.size(), std::size_t(kThreads * kEach + 1));  // and the version query
    for (int i = 0; i < 200 && RFnetRxBufCount(kPort) < 20; ++i) SleepMs(10);
    EXPECT_EQ(RFnetRxBufCount(kPort), 20);
}

// A port whose next read, once armed, holds the worker until released: a
// worker that does not end by itself.
class HoldingPort : public FakeLine {
  public:
    // The hold comes before the read, so a held worker has taken no bytes yet but still has its
    // record in use.
    int32_t ReadWaiting(int32_t port, uint8_t* buffer, uint32_t n) override {
        hold.Hold();
        return FakeLine::ReadWaiting(port, buffer, n);
    }
    // Holds the worker in its next look at the port; the poke makes the idle
    // worker look again.
    void Arm() {
        // Arming must come before the poke: a worker woken first could look at the port and go
        // idle again without being caught.
        hold.Arm();
        Poke();
    }
    WorkerHold hold;
};

TEST_F(RadioOpen, CloseGivesUpOnAWorkerThatDoesNotEnd) {
    // The held worker outlives this test: its port must too.
    static HoldingPort* held = new HoldingPort;
    // The count is taken beforehand and compared as a difference, so records left from elsewhere
    // do not matter.
    const int32_t recordsBefore = LiveLinkRecords();
    held->SetResponder([this](FakeLine& p, const std::string& w) { answers(p, w); });
    SetLineForLinks(held);
    ASSERT_EQ(RFnetOpen(kPort, 19200, 256, 256, 3), 0);
    // The responder captures this fixture, which is destroyed while the static port lives on, so
    // it must not stay installed.
    held->SetResponder(nullptr);
    held->Arm();
    // Closing before the worker is really held would let it end normally, and the join limit would
    // not be tested.
    ASSERT_TRUE(held->hold.WaitHeld());

    SetWorkerJoinLimit(50);  // instead of 5 s
    // Close reports success although the worker is still running: the port is closed and the slot
    // is free, and only the record remains.
    EXPECT_EQ(RFnetClose(kPort), 0);
    SetWorkerJoinLimit(0);
    EXPECT_FALSE(held->IsOpen());
    EXPECT_EQ(FindLink(kPort), nullptr);
    EXPECT_EQ(LiveLinkRecords(), recordsBefore + 1);  // the worker's, not freed under it
    EXPECT_EQ(RFnetClose(kPort), RFNET_ERR_NOT_OPEN);
    SetLineForLinks(&port);
    // Opens the same index again while the old worker is still held, so the new link must share
    // nothing with the old record.
    EXPECT_EQ(RFnetOpen(kPort, 19200, 256, 256, 3), 0);  // nothing of the old link in the way
    EXPECT_EQ(RFnetClose(kPort), 0);

    // Let the old worker go: it must find its record intact (ASan), and free
    // it as it ends.
    held->hold.Release();
    // The worker frees the record on its own thread some time after the release, so the count is
    // polled for up to 5 s.
    for (int i = 0; i < 500 && LiveLinkRecords() != recordsBefore; ++i) SleepMs(10);
    EXPECT_EQ(LiveLinkRecords(), recordsBefore);
}

// RFnetClose from one thread while others queue, read and query: every call
// ends on the link or says -504, and nothing is freed under a call or the
// worker (AddressSanitizer and ThreadSanitizer watch).
TEST_F(RadioOpen, CallsOnOtherThreadsEndOnTheLinkOrSayNotOpen) {
    static RFnetRxMsgRec message;
    static uint8_t result[1024];
    // Codes an open link may give; anything else is a fault.
    auto fine = [](int32_t rc) {
        // "Not open" is deliberately absent from this list: it is passed to CloseWhileCalling on
        // its own, as the code that calls give once the link is gone.
        return rc >= 0 || rc == RFNET_NO_REPLY || rc == RFNET_BAD_TEXT || rc == RFNET_ERR_TX_FULL ||
               rc == RFNET_ERR_RX_EMPTY || rc == RFNET_ERR_LINE;
    };
    const std::vector<RacingCall> calls = {
        {"RFnetTxMsg", [] { return RFnetTxMsg(kPort, 3, "hi", 2); }, fine},
        {"RFnetTermInfo", [] { return RFnetTermInfo(kPort, 3); }, fine},
        {"RFnetGetResult", [] { return RFnetGetResult(kPort, result); }, fine},
        {"RFnetRxMsg", [] { return RFnetRxMsg(kPort, &message); }, fine},
        {"RFnetRxMsgBytes", [] { return RFnetRxMsgBytes(kPort); }, fine},
        {"RFnetTxBufCount", [] { return RFnetTxBufCount(kPort); }, fine},
        {"RFnetRxBufFree", [] { return RFnetRxBufFree(kPort); }, fine},
        {"RFnetTxBufClear", [] { return RFnetTxBufClear(kPort); }, fine},
        {"RFnetRxBufClear", [] { return RFnetRxBufClear(kPort); }, fine},
    };
    const int32_t recordsBefore = LiveLinkRecords();
    for (int round = 0; round < 8; ++round) {
        ASSERT_EQ(RFnetOpen(kPort, 19200, 512, 512, 3), 0);
        // Gives the receiving calls something to fetch in each round, so they do more than report
        // an empty buffer.
        port.FeedText(DataFrame(static_cast<uint8_t>(round + 100), "EV 1,2"));
        // The time passed in goes through 0, 1, 2 and 3 ms twice over the eight rounds, to vary
        // where the close falls among the other calls.
        EXPECT_EQ(CloseWhileCalling(calls, RFNET_ERR_NOT_OPEN, std::chrono::milliseconds(round % 4),
                                    [] { return RFnetClose(kPort); }),
                  0);
    }
    // Eight opens and closes must leave no record behind, even when calls were under way at the
    // close.
    EXPECT_EQ(LiveLinkRecords(), recordsBefore);
}

TEST(RadioDialogue, AnswerAmongStrayBytes) {
    // The answer must be complete within 23 bytes: 20 strays and the 3 characters of "DM\r" just
    // fit, while 21 strays make 24 and fail. Without the final carriage return the answer is
    // incomplete.
    struct Case {
        std::string incoming;
        bool ok;
    } cases[] = {
        {"DM\r", true},
        {std::string(20, 'x') + "DM\r", true},
        {std::string(21, 'x') + "DM\r", false},
        {"D\x1B"
         "DM"
         "echo\r",
         true},  // the answer's characters in order among others
        {"DM", false},
        {"", false},
    };
    for (const Case& c : cases) {
        LinkOnFakePort f;
        f.port.SetResponder([&](FakeLine& p, const std::string&) { p.FeedText(c.incoming); });
        EXPECT_EQ(SendAndExpect(*f.link,
                                "\x1B"
                                "DM\r",
                                "DM\r"),
                  c.ok)
            << c.incoming;
    }
}

TEST(RadioDialogue, StaleBytesAreClearedBeforeTheCommand) {
    LinkOnFakePort f;
    f.port.FeedText("DM\r");
    // There is no responder, so the bytes fed earlier are the only possible match. A true result
    // would mean an old answer had been taken for the reply to this command.
    EXPECT_FALSE(SendAndExpect(*f.link,
                               "\x1B"
                               "DM\r",
                               "DM\r"));
}

TEST(RadioExports, IndexAndSlotChecksComeFirst) {
    RFnetRxMsgRec message{};
    RFnetConfigRec config{};
    // Several calls carry further bad arguments on purpose, such as terminal 99 or a null pointer
    // with length 5. Getting the port or slot code back shows that those checks run before the
    // rest.
    std::vector<std::pair<const char*, std::function<int32_t(int32_t)>>> calls = {
        {"Close", [](int32_t p) { return RFnetClose(p); }},
        {"GetBaseVersion", [](int32_t p) { return RFnetGetBaseVersion(p); }},
        {"WaitResult", [](int32_t p) { return RFnetWaitResult(p); }},
        {"TxMsg", [](int32_t p) { return RFnetTxMsg(p, 99, nullptr, 5); }},
        {"TxPing", [](int32_t p) { return RFnetTxPing(p, 99, nullptr, 5); }},
        {"RxMsg", [&](int32_t p) { return RFnetRxMsg(p, &message); }},
        {"RxMsgBytes", [](int32_t p) { return RFnetRxMsgBytes(p); }},
        {"TxBufCount", [](int32_t p) { return RFnetTxBufCount(p); }},
        {"RxBufCount", [](int32_t p) { return RFnetRxBufCount(p); }},
        {"TxBufBytes", [](int32_t p) { return RFnetTxBufBytes(p); }},
        {"RxBufBytes", [](int32_t p) { return RFnetRxBufBytes(p); }},
        {"TxBufFree", [](int32_t p) { return RFnetTxBufFree(p); }},
        {"RxBufFree", [](int32_t p) { return RFnetRxBufFree(p); }},
        {"TxBufClear", [](int32_t p) { return RFnetTxBufClear(p); }},
        {"RxBufClear", [](int32_t p) { return RFnetRxBufClear(p); }},
        {"TermInfo", [](int32_t p) { return RFnetTermInfo(p, 99); }},
        {"TermInfoClear", [](int32_t p) { return RFnetTermInfoClear(p, 99); }},
        {"RepInfo", [](int32_t p) { return RFnetRepInfo(p, 99); }},
        {"RepInfoClear", [](int32_t p) { return RFnetRepInfoClear(p, 99); }},
        {"SetConfig", [](int32_t p) { return RFnetSetConfig(p, 0, 0); }},
        {"GetConfig", [](int32_t p) { return RFnetGetConfig(p); }},
        {"GetRadioConfig", [](int32_t p) { return RFnetGetRadioConfig(p, 5); }},
        {"SetRadioConfig", [](int32_t p) { return RFnetSetRadioConfig(p, 5, 0, 0); }},
        {"GetResult", [&](int32_t p) { return RFnetGetResult(p, &config); }},
    };
    for (const auto& [name, call] : calls) {
        EXPECT_EQ(call(-1), RFNET_ERR_PORT) << name;
        EXPECT_EQ(call(384), RFNET_ERR_PORT) << name;
        // 383 is the last valid index but has no link, so it passes the range check and fails on
        // the empty slot.
        EXPECT_EQ(call(383), RFNET_ERR_NOT_OPEN) << name;
    }
}

TEST(RadioExports, SendBufferQueriesFollowTheFrameOnTheAir) {
    // The send buffer holds 100 bytes, and there is no worker: acknowledgements are acted on only
    // when the test runs a cycle.
    TableLink t(205, 3, 100);
    EXPECT_EQ(RFnetTxMsg(205, 1, "abc", 3), 0);  // "TM 1,\"abc\"\r" = 11 bytes
    EXPECT_EQ(RFnetTxBufCount(205), 1);
    // 11 bytes of text and the 2 that the buffer adds make 13, leaving 100 - 13 = 87. The message
    // still counts because it is not yet acknowledged.
    EXPECT_EQ(RFnetTxBufBytes(205), 13);
    EXPECT_EQ(RFnetTxBufFree(205), 87);
    t.Receive(AckFrame('A', 0));
    t.Cycles(1);
    EXPECT_EQ(RFnetTxBufCount(205), 0);
    EXPECT_EQ(RFnetTxBufFree(205), 100);
    // The command adds 8 characters to the data and the buffer 2 bytes, so 91 characters need 101
    // bytes. With 90 it would just fit.
    EXPECT_EQ(RFnetTxMsg(205, 1, std::string(91, 'a').data(), 91), RFNET_ERR_TX_FULL);
    RFnetTxMsg(205, 1, "x", 1);
    RFnetTxMsg(205, 2, "y", 1);
    // "x" is on the air and "y" is waiting behind it; clearing brings the count to 0 at once,
    // without waiting for the acknowledgement of "x".
    EXPECT_EQ(RFnetTxBufClear(205), 0);
    EXPECT_EQ(RFnetTxBufCount(205), 0);
}

}  // namespace
}  // namespace dirir::test
