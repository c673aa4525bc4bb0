// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The master against the simulated terminal network, over a pty and over TCP.
#include <mutex>

#include "common/platform.h"
#include "common/host_window.h"
#include "network_fixture.h"

namespace dirir::test {
namespace {

// Runs a real master against simulated terminals and checks both ends: what the terminals recorded
// in net_, and what the master reports through its codes, counters and received messages. SetUp
// has to start the network before it opens the master that talks to it. RemoteCommands builds on
// this with a recorder for window changes and a settable clock, so a command's text and its effect
// on the window can be compared exactly. These two suites run once over a pty and once over TCP;
// the tests about waiting use a pty alone and open the master in their own bodies.
class EndToEnd : public NetworkTest, public ::testing::WithParamInterface<Carrier> {
  protected:
    void SetUp() override {
        StartNetwork(GetParam());
        Open();
    }
};

TEST_P(EndToEnd, MessagesStatusAndPollsByWeight) {
    EXPECT_EQ(SendAndWait(3, "abc"), 0);
    EXPECT_EQ(SendAndWait(3, "def"), 0);
    EXPECT_EQ(net_->Messages(3), (std::vector<sim::Bytes>{{'a', 'b', 'c'}, {'d', 'e', 'f'}}));
    // Two acknowledged messages of three bytes each: selector 5 gives 2 and selector 6 gives 6.
    EXPECT_EQ(QVnetmTermStat(port_, 3, 5), 2);
    EXPECT_EQ(QVnetmTermStat(port_, 3, 6), 6);

    net_->SetStatusAnswer(4, 0, {'S', 'T'});
    EXPECT_EQ(QVnetmTxMsgStatus(port_, 4), 0);
    EXPECT_EQ(QVnetmWaitCom(port_), 0);
    // A received message starts with the terminal's address as two digits, so the answer ST from
    // terminal 4 is read as 04ST.
    EXPECT_EQ(TakeReceived(), (std::vector<std::string>{"04ST"}));

    net_->QueueAnswer(1, {'o', 'n', 'e'});
    net_->QueueAnswer(1, {'t', 'w', 'o'});
    net_->QueueAnswer(2, {'x'});
    net_->SetPollValue(5, 777);
    ASSERT_EQ(QVnetmPollTerm(port_, 1, 2), 0);
    ASSERT_EQ(QVnetmPollTerm(port_, 2, 1), 0);
    ASSERT_EQ(QVnetmPollTerm(port_, 5, 1), 0);
    // Empties the log of the message and status frames sent so far, leaving it to the polls that
    // follow.
    net_->TakeFrameLog();
    // The interval is in cycles of 10 ms, so a poll tick falls due every 20 ms.
    ASSERT_EQ(QVnetmPollStart(port_, 2), 0);
    std::vector<std::string> received;
    for (int i = 0; i < 300 && received.size() < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (std::string& r : TakeReceived()) received.push_back(r);
    }
    // Terminal 5 comes last in each round of four polls, so its count reaching 2 means two full
    // rounds, the 8 polls the order check needs.
    ASSERT_TRUE(net_->WaitUntil([&] { return QVnetmTermStat(port_, 5, 4) >= 2; }, 5000));
    ASSERT_EQ(QVnetmPollStop(port_), 0);
    WaitIdle();
    // An answer may still come in between the last look and the end of polling, so the buffer is
    // emptied once more when the line is idle.
    for (std::string& r : TakeReceived()) received.push_back(r);
    EXPECT_EQ(received, (std::vector<std::string>{"01one", "01two", "02x"}));
    EXPECT_EQ(QVnetmTermStat(port_, 5, 3), 777);

    // 1, 1, 2, 5, 1, 1, 2, 5, ...
    std::vector<int> order;
    for (const sim::LineFrame& f : net_->TakeFrameLog())
        if (f.kind == 1) order.push_back(f.address);
    ASSERT_GE(order.size(), 8u);
    for (size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(order[i], (std::vector<int>{1, 1, 2, 5})[i % 4]) << i;
    NetmTermInfo t1{};
    ASSERT_EQ(QVnetmTermInfo(port_, 1, &t1), 0);
    EXPECT_EQ(t1.dataAnswers, 2);
    // Counts the data of "one" and "two" alone; the two address digits put before each stored
    // message are not included.
    EXPECT_EQ(t1.bytesReceived, 6);
    EXPECT_EQ(t1.failures, 0);
}

TEST_P(EndToEnd, OpenTwiceAndWaitCodes) {
    EXPECT_EQ(QVnetmOpen(port_, 9600, 256, 256, 1, 3), NETM_ALREADY_OPEN);
    EXPECT_EQ(QVnetmWaitCom(port_ + 1), NETM_NOT_OPEN);
    // 384 is refused as a port number, whereas port_ + 1 above is a valid number with no master on
    // it.
    EXPECT_EQ(QVnetmWaitCom(384), NETM_BAD_PORT);
    EXPECT_EQ(QVnetmGetConfig(port_, 1, 0), 1);
    EXPECT_EQ(QVnetmGetConfig(port_, 3, 0), 4096);
}

// ---- remote commands ------------------------------------------------------

std::mutex gWindowMutex;
std::vector<std::pair<void*, bool>> gWindowCalls;
void RecordWindow(void* window, bool enable) {
    std::lock_guard<std::mutex> g(gWindowMutex);
    gWindowCalls.emplace_back(window, enable);
}
// Hands over the calls recorded so far and leaves the list empty, so each check sees only the
// changes made since the previous one.
std::vector<std::pair<void*, bool>> TakeWindowCalls() {
    std::lock_guard<std::mutex> g(gWindowMutex);
    return std::exchange(gWindowCalls, {});
}

// The time source is a plain function without arguments, so the test passes it the wanted time
// through this global.
LocalTime gFixedTime;
LocalTime FixedTime() {
    return gFixedTime;
}

class RemoteCommands : public EndToEnd {
  protected:
    void SetUp() override {
        EndToEnd::SetUp();
        SetWindowEnableHandler(RecordWindow);
        // Drops calls left over from an earlier test, as the list is global and outlives the
        // fixture.
        TakeWindowCalls();
    }
    // The recorder and the clock are set outside the fixture object, so they are taken out here;
    // otherwise the next test would run with them.
    void TearDown() override {
        SetWindowEnableHandler(nullptr);
        SetLocalTimeSource(nullptr);
        EndToEnd::TearDown();
    }
    // A made-up handle: the recorder stores it and the tests compare it, but neither looks behind
    // it.
    void* window_ = reinterpret_cast<void*>(0x1234);
    // Must stay declared after window_, since members are initialised in declaration order and
    // this list copies its value.
    const std::vector<std::pair<void*, bool>> kDisabledThenEnabled{{window_, false},
                                                                   {window_, true}};
};

TEST_P(RemoteCommands, RemoteOnSendsAnAttentionAndOffTheFixedText) {
    EXPECT_EQ(QVnetmRemote(window_, port_, 2, 1), 0);
    EXPECT_EQ(TakeWindowCalls(), kDisabledThenEnabled);
    EXPECT_TRUE(net_->State(2).remote);
    EXPECT_EQ(net_->Counters(2).attentions, 1u);

    EXPECT_EQ(QVnetmRemote(window_, port_, 2, 0), 0);
    EXPECT_EQ(TakeWindowCalls(), kDisabledThenEnabled);
    std::vector<sim::Bytes> messages = net_->Messages(2);
    ASSERT_EQ(messages.size(), 1u);
    std::string text(messages[0].begin(), messages[0].end());
    EXPECT_EQ(text, "REMOTE \"OFF\" :CLD:RUN\r");
    // REMOTE, a space and the quoted OFF make 12 characters, a space and :CLD:RUN bring it to 21,
    // and the carriage return is the 22nd.
    EXPECT_EQ(text.size(), 22u);
    EXPECT_FALSE(net_->State(2).remote);
    EXPECT_EQ(net_->State(2).runs, 1u);
}

TEST_P(RemoteCommands, ClockCarriesTheLocalTime) {
    struct Case {
        LocalTime time;
        const char* text;
    };
    // The date goes out as day, month and two-digit year, zero-padded: 5 March 2024 becomes
    // 05/03/24, and the year 2000 becomes 00.
    const Case cases[] = {
        {{2024, 3, 5, 14, 7, 9}, "CLOCK \"05/03/24\",\"14:07:09\"\r"},
        {{2000, 12, 31, 23, 59, 58}, "CLOCK \"31/12/00\",\"23:59:58\"\r"},
        {{1999, 1, 1, 0, 0, 0}, "CLOCK \"01/01/99\",\"00:00:00\"\r"},
    };
    SetLocalTimeSource(FixedTime);
    for (const Case& c : cases) {
        gFixedTime = c.time;
        EXPECT_EQ(QVnetmTxClock(window_, port_, 6), 0);
        EXPECT_EQ(TakeWindowCalls(), kDisabledThenEnabled);
        // Takes the records away as it reads them, so each case finds exactly its own message.
        std::vector<sim::Bytes> messages = net_->TakeRecords(6).messages;
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(std::string(messages[0].begin(), messages[0].end()), c.text);
    }
    EXPECT_EQ(net_->State(6).clock, "01/01/99 00:00:00");
}

TEST_P(RemoteCommands, CommandTextGetsOneCarriageReturn) {
    EXPECT_EQ(QVnetmTxCmd(window_, port_, 7, ""), 0);
    EXPECT_EQ(QVnetmTxCmd(window_, port_, 7, "DISP \"HI\""), 0);
    // The limit counts the carriage return: 254 characters and the return make 255 bytes, while
    // one character more is refused with nothing sent.
    std::string longest(254, 'A');
    EXPECT_EQ(QVnetmTxCmd(window_, port_, 7, longest.c_str()), 0);
    EXPECT_EQ(QVnetmTxCmd(window_, port_, 7, (longest + "A").c_str()), NETM_TOO_LONG);
    EXPECT_EQ(QVnetmTxCmd(window_, port_, 7, nullptr), NETM_NULL_POINTER);
    EXPECT_EQ(QVnetmTxCmd(window_, 384, 7, "X"), NETM_BAD_PORT);
    EXPECT_EQ(QVnetmTxCmd(window_, port_ + 1, 7, "X"), NETM_NOT_OPEN);
    EXPECT_EQ(QVnetmTxCmd(window_, port_, 33, "X"), NETM_BAD_TERMINAL);
    // The window comes back on every path.
    std::vector<std::pair<void*, bool>> calls = TakeWindowCalls();
    // Eight calls, each with one disable and one enable, including the five that were refused.
    // Even positions disable and odd ones enable.
    ASSERT_EQ(calls.size(), 16u);
    for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].second, i % 2 == 1);

    std::vector<sim::Bytes> messages = net_->Messages(7);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0], sim::Bytes{'\r'});
    EXPECT_EQ(std::string(messages[1].begin(), messages[1].end()), "DISP \"HI\"\r");
    EXPECT_EQ(messages[2].size(), 255u);
    EXPECT_EQ(net_->State(7).display, "HI");
}

TEST_P(RemoteCommands, TerminalThatNeverAcknowledges) {
    sim::TerminalFaults silent;
    silent.silent = true;
    net_->SetFaults(8, silent);
    EXPECT_EQ(QVnetmRemote(window_, port_, 8, 0), NETM_NO_ACK);  // 3 x 300 ms
    EXPECT_EQ(QVnetmRemote(window_, port_, 8, 1), NETM_NO_ACK);
    EXPECT_EQ(TakeWindowCalls().size(), 4u);
    // Two failed transactions, each sent three times, give 2 failures and 2 x 2 = 4 retries.
    EXPECT_EQ(QVnetmTermStat(port_, 8, 9), 2);
    EXPECT_EQ(QVnetmTermStat(port_, 8, 10), 4);
}

INSTANTIATE_TEST_SUITE_P(Carriers, EndToEnd, ::testing::Values(Carrier::kPty, Carrier::kTcp),
                         CarrierName);
// RemoteCommands inherits the parameter but needs its own instantiation; the tests of EndToEnd are
// not repeated for it.
INSTANTIATE_TEST_SUITE_P(Carriers, RemoteCommands, ::testing::Values(Carrier::kPty, Carrier::kTcp),
                         CarrierName);

// ---- waiting ------------------------------------------------------------------

class Waiting : public NetworkTest {};

TEST_F(Waiting, WaitRightAfterOpenGivesUpAfterAboutFiveSeconds) {
    StartNetwork(Carrier::kPty);
    Open();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(QVnetmWaitCom(port_), NETM_WAIT_TIMEOUT);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(seconds, 4.9);  // the time-out is the behaviour here
}

TEST_F(Waiting, CloseWhileATransactionWaitsEndsAtOnce) {
    StartNetwork(Carrier::kPty);
    Open();
    // Makes the acknowledgement wait far longer than the two seconds allowed for the close, so a
    // quick return shows that the close cut the wait short.
    ASSERT_EQ(QVnetmSetTimeout(port_, 1, 60000), 0);
    sim::TerminalFaults silent;
    silent.silent = true;
    net_->SetFaults(1, silent);
    ASSERT_EQ(QVnetmTxMsg(port_, 1, "never", 5), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(QVnetmComStatus(port_), 1);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(QVnetmClose(port_), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // Closing the master has closed the port beneath it as well.
    EXPECT_EQ(ComGetConfig(port_, 1), 0);
    EXPECT_EQ(QVnetmComStatus(port_), NETM_NOT_OPEN);
    // Reopening starts afresh: sequence 0, clean records.
    net_->SetFaults(1, {});
    Open();
    net_->TakeFrameLog();
    EXPECT_EQ(SendAndWait(1, "again"), 0);
    std::vector<sim::LineFrame> frames = net_->TakeFrameLog();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].sequence, 0);
    EXPECT_EQ(QVnetmTermStat(port_, 1, 9), 0);
}

}  // namespace
}  // namespace dirir::test
