// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// RFnetWaitRx against the simulated base station over TCP: a terminal's
// message or an event ends the waits, closing the link ends them with -504,
// and the replies to commands (kept apart from the receive buffer) wake nobody.
#include <gtest/gtest.h>

#include <climits>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "DIRir32.h"
#include "base_station.h"
#include "rfnet/rfnet_state.h"
#include "tcp_listener.h"

namespace dirir::test {
namespace {

// Runs a real link over loopback TCP to an in-process base station, and blocks threads in
// RFnetWaitRx while the test body makes something happen. Each test first makes sure its waiters
// are counted in the receive buffer, then acts, then collects their results from futures. SetUp
// and TearDown give every test its own link on the same port number.
constexpr int32_t kPort = 46;

class RadioWaitRx : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(listener.Ok());
        base.AddTerminal(7);
        ASSERT_TRUE(base.Start(listener));
        ASSERT_EQ(ComSetAddress(kPort, COM_ADDRESS_TCP, "127.0.0.1", listener.Port()), 0);
        ASSERT_EQ(RFnetOpen(kPort, 19200, 4096, 4096, 3), 0);
    }
    void TearDown() override {
        RFnetClose(kPort);
        base.Stop();
        ComSetAddress(kPort, COM_ADDRESS_TCP, "", 0);
    }
    // Needs an open link, since what FindLink returns is used unchecked.
    MsgRing* Received() { return FindLink(kPort)->receiveBuffer; }
    std::vector<std::future<int32_t>> Waiters(int n, int32_t ms) {
        // Counting from the waits already in progress lets calls add up: with two waiting, a call
        // for one more returns at three. Without the spin below, the test could act before its
        // threads wait.
        const int before = Received()->waiters.load();
        std::vector<std::future<int32_t>> waiters;
        for (int i = 0; i < n; ++i)
            waiters.push_back(
                std::async(std::launch::async, [ms] { return RFnetWaitRx(kPort, ms); }));
        while (Received()->waiters.load() < before + n) std::this_thread::yield();
        return waiters;
    }

    sim::TcpListener listener;
    // Declared after the listener it is started on, so it is destroyed first.
    sim::BaseStation base{19200};
};

TEST_F(RadioWaitRx, ArgumentsAreCheckedInOrder) {
    struct Case {
        int32_t port, ms, expected;
    };
    // Rows with two wrong arguments fix the order: 384 with -7 reports the port, a closed port
    // with -2 reports the link.
    const Case cases[] = {
        {-1, 0, RFNET_ERR_PORT},
        {384, -7, RFNET_ERR_PORT},
        {kPort + 1, 0, RFNET_ERR_NOT_OPEN},
        {kPort + 1, -2, RFNET_ERR_NOT_OPEN},
        {kPort, -2, RFNET_ERR_TIME_LIMIT},
        {kPort, INT_MIN, RFNET_ERR_TIME_LIMIT},
        {kPort, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RFnetWaitRx(c.port, c.ms), c.expected) << c.port << " " << c.ms;
}

TEST_F(RadioWaitRx, RepliesToCommandsWakeNobody) {
    auto waiter = Waiters(1, 1500);
    ASSERT_EQ(RFnetGetBaseVersion(kPort), 0);
    EXPECT_GE(RFnetWaitResult(kPort), 0);
    EXPECT_EQ(waiter[0].get(), 0);
    // A result of 0 alone would not show this: a waiter woken for nothing could sleep again and
    // still time out.
    EXPECT_EQ(Received()->waiterWakeUps.load(), 0u);
}

TEST_F(RadioWaitRx, AMessageOrAnEventEndsEveryWait) {
    auto waiters = Waiters(3, -1);
    ASSERT_TRUE(base.TerminalSends(7, "hello"));
    // All three get 1 from one message because waiting does not take it.
    for (auto& w : waiters) EXPECT_EQ(w.get(), 1);
    EXPECT_EQ(RFnetWaitRx(kPort, 0), 1);  // it waits until it is taken
    RFnetRxMsgRec message{};
    EXPECT_EQ(RFnetRxMsg(kPort, &message), RFNET_KIND_RM);
    EXPECT_STREQ(reinterpret_cast<const char*>(message.data), "hello");
    EXPECT_EQ(RFnetWaitRx(kPort, 0), 0);

    auto waiter = Waiters(1, 60000);
    ASSERT_TRUE(base.RaiseEvent(3, 7));
    EXPECT_EQ(waiter[0].get(), 1);
    EXPECT_EQ(RFnetRxMsg(kPort, &message), RFNET_KIND_EV);
}

TEST_F(RadioWaitRx, ClosingTheLinkEndsEveryWait) {
    auto waiters = Waiters(2, -1);
    auto limited = Waiters(1, 60000);
    ASSERT_EQ(RFnetClose(kPort), 0);
    for (auto& w : waiters) EXPECT_EQ(w.get(), RFNET_ERR_NOT_OPEN);
    EXPECT_EQ(limited[0].get(), RFNET_ERR_NOT_OPEN);
    // Even a wait without limit returns on a closed link.
    EXPECT_EQ(RFnetWaitRx(kPort, -1), RFNET_ERR_NOT_OPEN);
}

}  // namespace
}  // namespace dirir::test
