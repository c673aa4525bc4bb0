// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// QVnetmWaitRx against the simulated terminal network: an answer stored by
// the worker ends the waits, closing the master ends them with -105, and a
// waiter on a quiet or busy line without answers never wakes before its limit.
#include <climits>
#include <future>
#include <thread>
#include <vector>

#include "netm/netm_state.h"
#include "network_fixture.h"

namespace dirir::test {
namespace {

class NetmWaitRx : public NetworkTest {
  protected:
    void SetUp() override {
        StartNetwork(Carrier::kPty, 2);
        Open();
    }
    MsgRing* Received() { return NetmFind(port_)->receiveBuffer; }
    std::vector<std::future<int32_t>> Waiters(int n, int32_t ms) {
        const int before = Received()->waiters.load();
        std::vector<std::future<int32_t>> waiters;
        for (int i = 0; i < n; ++i)
            waiters.push_back(
                std::async(std::launch::async, [this, ms] { return QVnetmWaitRx(port_, ms); }));
        while (Received()->waiters.load() < before + n) std::this_thread::yield();
        return waiters;
    }
};

TEST_F(NetmWaitRx, ArgumentsAreCheckedInOrder) {
    struct Case {
        int32_t port, ms, expected;
    };
    const Case cases[] = {
        {-1, 0, NETM_BAD_PORT},
        {384, -5, NETM_BAD_PORT},
        {port_ + 1, 0, NETM_NOT_OPEN},
        {port_ + 1, -2, NETM_NOT_OPEN},
        {port_, -2, NETM_BAD_TIME_LIMIT},
        {port_, INT_MIN, NETM_BAD_TIME_LIMIT},
        {port_, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QVnetmWaitRx(c.port, c.ms), c.expected) << c.port << " " << c.ms;
}

// Polls that the terminals answer without data store nothing: the waiter
// sleeps through them.
TEST_F(NetmWaitRx, AWaiterSleepsThroughPollsWithoutData) {
    ASSERT_EQ(QVnetmPollTerm(port_, 1, 1), 0);
    ASSERT_EQ(QVnetmPollTerm(port_, 2, 1), 0);
    ASSERT_EQ(QVnetmPollStart(port_, 2), 0);
    EXPECT_EQ(QVnetmWaitRx(port_, 300), 0);
    ASSERT_EQ(QVnetmPollStop(port_), 0);
    EXPECT_GT(QVnetmTermStat(port_, 1, 4), 0);  // the line was busy meanwhile
    EXPECT_EQ(Received()->waiterWakeUps.load(), 0u);
}

TEST_F(NetmWaitRx, AnAnswerFromATerminalEndsEveryWait) {
    auto waiters = Waiters(3, -1);
    ASSERT_TRUE(net_->QueueAnswer(2, sim::Bytes{'h', 'i'}));
    EXPECT_EQ(PollAndWait(2), 0);
    for (auto& w : waiters) EXPECT_EQ(w.get(), 1);
    EXPECT_EQ(QVnetmWaitRx(port_, 0), 1);  // it waits until it is taken
    EXPECT_EQ(TakeReceived(), std::vector<std::string>{"02hi"});
    EXPECT_EQ(QVnetmWaitRx(port_, 0), 0);
}

TEST_F(NetmWaitRx, ClosingTheMasterEndsEveryWait) {
    auto waiters = Waiters(2, -1);
    auto limited = Waiters(1, 60000);
    ASSERT_EQ(QVnetmClose(port_), 0);
    for (auto& w : waiters) EXPECT_EQ(w.get(), NETM_NOT_OPEN);
    EXPECT_EQ(limited[0].get(), NETM_NOT_OPEN);
    EXPECT_EQ(QVnetmWaitRx(port_, -1), NETM_NOT_OPEN);
}

}  // namespace
}  // namespace dirir::test
