// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The worker on a real line: an idle master does not wake, one with work
// wakes for it, and a peer that floods the line cannot hold the worker, so
// QVnetmClose ends it (over a pty and over TCP).
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "DIRir32.h"
#include "netm/netm_state.h"
#include "network_fixture.h"
#include "port/line_wait.h"
#include "port/port_fixture.h"

namespace dirir::test {
namespace {

// The far end of a master's line, over a pty or TCP; it can flood the line.
class PeerLine {
  public:
    PeerLine(Carrier carrier, int32_t port) : port_(port) {
        if (carrier == Carrier::kPty) {
            pty_ = std::make_unique<sim::PtyPair>();
            if (pty_->Ok() && ComSetDevice(port, pty_->SlavePath().c_str()) == 0)
                fd_ = pty_->MasterFd();
        } else {
            listener_ = std::make_unique<sim::TcpListener>();
            if (listener_->Ok() && ComSetAddress(port, 10, "127.0.0.1", listener_->Port()) == 0)
                tcp_ = true;
        }
    }
    ~PeerLine() {
        StopFlood();
        if (QVnetmGetConfig(port_, 1, 0) == 1) QVnetmClose(port_);
        if (tcp_ && fd_ >= 0) close(fd_);
        ComSetAddress(port_, 10, "", 0);
        ComSetDevice(port_, "");
    }
    // Opens the master and, for TCP, accepts its connection.
    bool OpenMaster() {
        if (!pty_ && !tcp_) return false;
        if (QVnetmOpen(port_, 9600, 1024, 1024, 1, 3) != 0) return false;
        if (tcp_) fd_ = listener_->Accept(2000);
        return fd_ >= 0;
    }
    // Noise without a pause until StopFlood; the line never goes quiet.
    void StartFlood() {
        flooding_ = true;
        flood_ = std::thread([this] {
            uint8_t noise[512];
            for (size_t i = 0; i < sizeof noise; ++i)
                noise[i] = static_cast<uint8_t>(0x40 + i % 32);
            while (flooding_) {
                pollfd p{fd_, POLLOUT, 0};
                if (poll(&p, 1, 20) > 0 && (p.revents & POLLOUT)) {
                    if (write(fd_, noise, sizeof noise) < 0 && errno != EAGAIN) break;
                    ++writes_;
                }
            }
        });
    }
    void StopFlood() {
        flooding_ = false;
        if (flood_.joinable()) flood_.join();
    }
    int Writes() const { return writes_; }

  private:
    int32_t port_;
    std::unique_ptr<sim::PtyPair> pty_;
    std::unique_ptr<sim::TcpListener> listener_;
    bool tcp_ = false;
    int fd_ = -1;
    std::atomic<bool> flooding_{false};
    std::atomic<int> writes_{0};
    std::thread flood_;
};

class WorkerOnLine : public ::testing::TestWithParam<Carrier> {
  protected:
    static constexpr int32_t kPort = 64;
};

TEST_P(WorkerOnLine, IdleMasterDoesNotWake) {
    PeerLine peer(GetParam(), kPort);
    ASSERT_TRUE(peer.OpenMaster());
    const uint32_t before = LineWakeups(kPort);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // A fixed 10 ms cycle would have woken about 30 times.
    EXPECT_EQ(LineWakeups(kPort) - before, 0u);
    // Polling with every weight 0 still has its tick to run: about 3 in 300 ms.
    ASSERT_EQ(QVnetmPollStart(kPort, 10), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const uint32_t polling = LineWakeups(kPort) - before;
    EXPECT_GE(polling, 2u);
    EXPECT_LE(polling, 8u);
}

TEST_P(WorkerOnLine, FloodingPeerCannotHoldTheWorker) {
    const int32_t live = NetmLiveWorkers();
    PeerLine peer(GetParam(), kPort);
    ASSERT_TRUE(peer.OpenMaster());
    ASSERT_TRUE(Eventually([&] { return NetmLiveWorkers() == live + 1; }));
    peer.StartFlood();
    ASSERT_TRUE(Eventually([&] { return peer.Writes() > 20; }));
    // The worker goes on with its transactions meanwhile: the attention is
    // never acknowledged, so its wait runs out in the flood.
    ASSERT_EQ(QVnetmSetTimeout(kPort, 1, 100), 0);
    ASSERT_EQ(QVnetmTxMsgAttention(kPort, 3), 0);
    EXPECT_EQ(QVnetmWaitCom(kPort), NETM_NO_ACK);
    EXPECT_EQ(QVnetmClose(kPort), 0);
    EXPECT_EQ(NetmLiveWorkers(), live);  // it ended: the close did not give up on it
    peer.StopFlood();
}

// Without a wake event (no descriptor left) the worker looks at its line every
// cycle instead: the line still works and the close still ends the worker.
TEST_P(WorkerOnLine, WithoutAWakeEventTheWorkerLooksEveryCycle) {
    const int32_t live = NetmLiveWorkers();
    PeerLine peer(GetParam(), kPort);
    fault::FailWakeEvents(true);
    const bool opened = peer.OpenMaster();
    fault::FailWakeEvents(false);
    ASSERT_TRUE(opened);
    ASSERT_TRUE(Eventually([&] { return NetmLiveWorkers() == live + 1; }));
    const uint32_t before = LineWakeups(kPort);
    ASSERT_TRUE(Eventually([&] { return LineWakeups(kPort) - before >= 3; }));
    ASSERT_EQ(QVnetmSetTimeout(kPort, 1, 50), 0);
    ASSERT_EQ(QVnetmTxMsgAttention(kPort, 3), 0);
    EXPECT_EQ(QVnetmWaitCom(kPort), NETM_NO_ACK);
    EXPECT_EQ(QVnetmClose(kPort), 0);
    EXPECT_EQ(NetmLiveWorkers(), live);
}

INSTANTIATE_TEST_SUITE_P(Carriers, WorkerOnLine, ::testing::Values(Carrier::kPty, Carrier::kTcp),
                         CarrierName);

}  // namespace
}  // namespace dirir::test
