// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// QVnetmClose from one thread while others submit, read, query and change the
// tables: every call either ends on the master or says -105, and nothing the
// master owned (record, rings) is freed under a call or under its worker
// (AddressSanitizer and ThreadSanitizer watch). A worker that does not end in
// time keeps its record until it does end.
#include <set>

#include "close_race.h"
#include "fake_line.h"
#include "netm/netm_state.h"
#include "port/port_fixture.h"

namespace dirir::test {
namespace {

constexpr int32_t kPort = 77;

class NetmClose : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(pty.Ok());
        ASSERT_EQ(ComSetDevice(kPort, pty.SlavePath().c_str()), 0);
    }
    void TearDown() override {
        QVnetmClose(kPort);
        NetmSetLineForMasters(nullptr);
        NetmSetWorkerJoinLimit(0);
        ComSetDevice(kPort, "");
    }
    sim::PtyPair pty;
};

// Success, or one of these codes of an open master.
std::function<bool(int32_t)> OkOr(std::set<int32_t> codes) {
    return [codes](int32_t rc) { return rc >= 0 || codes.count(rc) > 0; };
}

std::vector<RacingCall> Calls() {
    static const char kText[] = "hello";
    static NetmTermInfo info;
    static char received[70000];
    const auto ok = OkOr({});
    return {
        {"QVnetmTxMsg", [] { return QVnetmTxMsg(kPort, 3, kText, 5); }, OkOr({NETM_TX_FULL})},
        {"QVnetmTxMsgPoll", [] { return QVnetmTxMsgPoll(kPort, 4); }, OkOr({NETM_TX_FULL})},
        {"QVnetmTxBufCount", [] { return QVnetmTxBufCount(kPort); }, ok},
        {"QVnetmTxBufClear", [] { return QVnetmTxBufClear(kPort); }, ok},
        {"QVnetmRxMsgBytes", [] { return QVnetmRxMsgBytes(kPort); }, OkOr({NETM_RX_EMPTY})},
        {"QVnetmRxMsg", [] { return QVnetmRxMsg(kPort, received); }, OkOr({NETM_RX_EMPTY})},
        {"QVnetmRxBufClear", [] { return QVnetmRxBufClear(kPort); }, ok},
        {"QVnetmComStatus", [] { return QVnetmComStatus(kPort); }, ok},
        {"QVnetmComError", [] { return QVnetmComError(kPort); },
         OkOr({NETM_NO_ANSWER, NETM_NO_ACK, NETM_LINE_FAILED})},
        {"QVnetmTermInfo", [] { return QVnetmTermInfo(kPort, 3, &info); }, ok},
        {"QVnetmTermInfoClear", [] { return QVnetmTermInfoClear(kPort, 3); }, ok},
        {"QVnetmTermStat", [] { return QVnetmTermStat(kPort, 3, 9); }, ok},
        {"QVnetmPollTerm", [] { return QVnetmPollTerm(kPort, 4, 2); }, ok},
        {"QVnetmPollStart", [] { return QVnetmPollStart(kPort, 5); }, OkOr({NETM_POLL_RUNNING})},
        {"QVnetmPollStop", [] { return QVnetmPollStop(kPort); }, OkOr({NETM_POLL_STOPPED})},
        {"QVnetmGetConfig", [] { return QVnetmGetConfig(kPort, 7, 4); }, ok},
        {"QVnetmSetTimeout", [] { return QVnetmSetTimeout(kPort, 1, 200); }, ok},
    };
}

TEST_F(NetmClose, CallsOnOtherThreadsEndOnTheMasterOrSayNotOpen) {
    const int32_t recordsBefore = NetmLiveRecords();
    for (int round = 0; round < 15; ++round) {
        ASSERT_EQ(QVnetmOpen(kPort, 9600, 256, 4096, 1, 1), 0);
        EXPECT_EQ(CloseWhileCalling(Calls(), NETM_NOT_OPEN, std::chrono::milliseconds(round % 5),
                                    [] { return QVnetmClose(kPort); }),
                  0);
    }
    EXPECT_EQ(NetmLiveRecords(), recordsBefore);  // every record freed in the end
}

// The port's line, except that an armed hold stops the worker in its next
// wait: a worker that does not end by itself.
class HoldingLine final : public PortLayerPassThrough {
  public:
    LineWait Wait(int32_t port, const WakeEvent& wake, uint32_t milliseconds) override {
        hold.Hold();
        return PortLayerPassThrough::Wait(port, wake, milliseconds);
    }
    WorkerHold hold;
};

TEST_F(NetmClose, AWorkerThatDoesNotEndKeepsItsRecordUntilItEnds) {
    // The held worker may outlive this test if it fails: so must its line.
    static HoldingLine* held = new HoldingLine;
    const int32_t recordsBefore = NetmLiveRecords();
    NetmSetLineForMasters(held);
    ASSERT_EQ(QVnetmOpen(kPort, 9600, 256, 256, 1, 3), 0);
    ASSERT_EQ(QVnetmTxMsg(kPort, 2, "abc", 3), 0);  // the rings are in use
    held->hold.Arm();
    ASSERT_TRUE(held->hold.WaitHeld());

    NetmSetWorkerJoinLimit(50);  // instead of 5 s
    EXPECT_EQ(QVnetmClose(kPort), 0);
    EXPECT_EQ(NetmLiveRecords(), recordsBefore + 1);  // the worker's, not freed
    EXPECT_EQ(QVnetmTxMsg(kPort, 2, "abc", 3), NETM_NOT_OPEN);
    EXPECT_EQ(QVnetmClose(kPort), NETM_NOT_OPEN);
    // Nothing of the old master is in the way of a new one.
    NetmSetLineForMasters(nullptr);
    ASSERT_EQ(QVnetmOpen(kPort, 9600, 256, 256, 1, 3), 0);
    EXPECT_EQ(QVnetmClose(kPort), 0);

    // Let the old worker go: it runs on its record (freed, it would be a
    // use-after-free), sees its stop and frees the record as it ends.
    held->hold.Release();
    EXPECT_TRUE(Eventually([&] { return NetmLiveRecords() == recordsBefore; }, 5000));
}

}  // namespace
}  // namespace dirir::test
