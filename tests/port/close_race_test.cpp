// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// ComClose from one thread while others read, write and query the same port:
// every call either completes on the open port or returns -11, and nothing
// the port held (descriptor, socket, peek buffer) is used after the close
// (AddressSanitizer and ThreadSanitizer watch). Also: a dead line (a hung-up
// pty, a reset connection) is reported by the purges and status calls.
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "close_race.h"
#include "port/line_wait.h"
#include "port_fixture.h"

namespace dirir::test {
namespace {

constexpr int kRounds = 30;

bool NotNegative(int32_t rc) {
    return rc >= 0;
}

// Every call on port with what it may give on an open port.
std::vector<RacingCall> Calls(int32_t port) {
    static uint8_t block[64] = {1, 2, 3};
    auto on = [port](int32_t (*call)(int32_t)) { return [port, call] { return call(port); }; };
    // A purge on another thread may take the bytes a read was told of (-18).
    auto read = [](int32_t rc) { return rc >= 0 || rc == COM_ERR_NO_DATA || rc == COM_ERR_READ; };
    auto write = [](int32_t rc) { return rc == 0 || rc == COM_ERR_WRITE; };
    return {
        {"ComGetnRx", on(ComGetnRx), NotNegative},
        {"ComRxChar", on(ComRxChar), read},
        {"ComRxData",
         [port] {
             uint8_t b[16];
             return ComRxData(port, b, sizeof b);
         },
         read},
        {"ComTxData", [port] { return ComTxData(port, block, sizeof block); }, write},
        {"ComTxChar", [port] { return ComTxChar(port, 'x'); }, write},
        {"ComGetfRx", on(ComGetfRx), NotNegative},
        {"ComGetnTx", on(ComGetnTx), NotNegative},
        // These two answer on a TCP port also while it is closed.
        {"ComGetErrors", on(ComGetErrors), NotNegative, true},
        {"ComClearErrors", on(ComClearErrors), NotNegative},
        {"ComClearTxRx", on(ComClearTxRx), NotNegative},
        {"ComGetCTS", on(ComGetCTS), NotNegative},
        {"ComSetDTR", [port] { return ComSetDTR(port, 1); }, NotNegative},
        {"ComGetConfig", [port] { return ComGetConfig(port, COM_CFG_RX_QUEUE); },
         [](int32_t rc) { return rc > 0 || rc == COM_ERR_ARGUMENT; }, true},
    };
}

// Opens the port (open()), lets three threads make every call on it, closes
// it from this thread while they run, and repeats.
void CloseWhileOthersCall(int32_t port, const std::function<void()>& open,
                          const std::function<void()>& afterClose) {
    for (int round = 0; round < kRounds; ++round) {
        open();
        if (::testing::Test::HasFatalFailure()) return;
        EXPECT_EQ(CloseWhileCalling(Calls(port), COM_ERR_NOT_OPEN,
                                    std::chrono::microseconds(200 * (round % 10)),
                                    [port] { return ComClose(port); }),
                  0);
        afterClose();
    }
}

// The far end of a pty keeps the line busy both ways until told to stop.
class BusyPeer {
  public:
    BusyPeer(int fd) : fd_(fd), thread_([this] { Run(); }) {}
    ~BusyPeer() {
        stop_ = true;
        thread_.join();
    }

  private:
    void Run() {
        uint8_t buf[512] = {};
        while (!stop_) {
            // A socket peer must not die of SIGPIPE once the port has closed.
            if (send(fd_, buf, sizeof buf, MSG_NOSIGNAL) < 0 && errno == ENOTSOCK)
                (void)!write(fd_, buf, sizeof buf);
            while (read(fd_, buf, sizeof buf) > 0) {
            }
            pollfd p{fd_, POLLIN, 0};
            poll(&p, 1, 1);
        }
    }
    int fd_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

using SerialCloseRace = PtyPortTest;

TEST_F(SerialCloseRace, EveryCallCompletesOrSaysNotOpen) {
    BusyPeer peer(pty.MasterFd());
    CloseWhileOthersCall(
        kPort, [&] { ASSERT_EQ(Open(4096, 4096), 0); }, [] {});
}

TEST_F(SerialCloseRace, AWriteHeldByTheLineEndsWithTheClose) {
    ASSERT_EQ(Open(), 0);
    // Nobody reads the far end: the write stalls for seconds (its limit).
    std::vector<uint8_t> big = Bytes(60000);
    std::atomic<int32_t> rc{1};
    std::thread writer(
        [&] { rc = ComTxData(kPort, big.data(), static_cast<int32_t>(big.size())); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(rc, 1);  // still waiting for room
    EXPECT_EQ(ComClose(kPort), 0);
    writer.join();
    EXPECT_EQ(rc, COM_ERR_NOT_OPEN);  // ended by the close, not by its limit
}

// A worker asleep on the line with nothing armed (no time limit) holds the
// port: the close wakes it instead of waiting for bytes that never come.
void CloseEndsASleepOnTheLine(int32_t port) {
    WakeEvent wake;
    std::atomic<bool> woke{false};
    std::thread sleeper([&] {
        WaitOnLine(port, wake, kWaitForever);
        woke = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(woke);  // asleep, nothing arrived
    EXPECT_EQ(ComClose(port), 0);
    sleeper.join();
    EXPECT_TRUE(woke);
}

TEST_F(SerialCloseRace, ASleepOnTheLineEndsWithTheClose) {
    ASSERT_EQ(Open(), 0);
    CloseEndsASleepOnTheLine(kPort);
}

using TcpCloseRace = TcpPortTest;

TEST_F(TcpCloseRace, ASleepOnTheLineEndsWithTheClose) {
    Connect();
    CloseEndsASleepOnTheLine(kPort);
}

TEST_F(TcpCloseRace, EveryCallCompletesOrSaysNotOpen) {
    std::unique_ptr<BusyPeer> busy;
    CloseWhileOthersCall(
        kPort,
        [&] {
            Connect(256, 256);
            busy = std::make_unique<BusyPeer>(peer);
        },
        [&] {
            busy.reset();
            ClosePeer();
        });
}

// ---- a dead line ----------------------------------------------------------

using PortCall = int32_t (*)(int32_t);

void ExpectEach(int32_t port, int32_t code, std::initializer_list<PortCall> calls) {
    for (PortCall call : calls) EXPECT_EQ(call(port), code);
}

using SerialDeadLine = PtyPortTest;

TEST_F(SerialDeadLine, AHungUpPtyFailsThePurgesAndStatusCalls) {
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(ComClearTxRx(kPort), 0);
    EXPECT_EQ(ComGetErrors(kPort), 0);
    pty.HangUp();
    ExpectEach(kPort, COM_ERR_DEVICE,
               {ComClearTxRx, ComClearRxBuffer, ComClearTxBuffer, ComGetnRx, ComGetErrors,
                ComClearErrors});
    EXPECT_EQ(ComTxChar(kPort, 'a'), COM_ERR_WRITE);
    EXPECT_EQ(ComClose(kPort), 0);
}

class TcpDeadLine : public TcpPortTest {
  protected:
    void PeerResets() {
        linger hard{1, 0};  // close with a reset
        ASSERT_EQ(setsockopt(peer, SOL_SOCKET, SO_LINGER, &hard, sizeof hard), 0);
        ClosePeer();
    }
};

TEST_F(TcpDeadLine, AResetConnectionStaysFailedUntilClosed) {
    Connect();
    EXPECT_EQ(ComClearTxRx(kPort), 0);
    PeerResets();
    ASSERT_TRUE(Eventually([] { return ComGetnRx(kPort) < 0; }));
    EXPECT_EQ(ComGetErrors(kPort), ECONNRESET);
    for (int i = 0; i < 3; ++i) {  // not only the first call after the reset
        ExpectEach(kPort, COM_ERR_SOCKET,
                   {ComGetnRx, ComGetfRx, ComGetnTx, ComGetfTx, ComClearTxRx, ComClearRxBuffer,
                    ComClearTxBuffer});
        EXPECT_EQ(ComTxChar(kPort, 'a'), COM_ERR_SOCKET);
    }
    EXPECT_EQ(ComClose(kPort), 0);
    // A new connection is not failed.
    Connect();
    EXPECT_EQ(ComGetnRx(kPort), 0);
    EXPECT_EQ(ComClearTxRx(kPort), 0);
}

TEST_F(TcpDeadLine, ResetFoundByThePurgeFirst) {
    Connect();
    PeerResets();
    ASSERT_TRUE(Eventually([] { return ComClearTxRx(kPort) != 0; }));
    EXPECT_EQ(ComClearTxRx(kPort), COM_ERR_SOCKET);
    EXPECT_EQ(ComGetnRx(kPort), COM_ERR_SOCKET);
}

}  // namespace
}  // namespace dirir::test
