// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Our XMODEM receiver and sender against lrzsz (sx, rx) on a pty. lrzsz is
// attached to the pty's master through socat and its socketpair: run
// directly on a pty, lrzsz flushes its own last ACK away as it exits.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xmodem/xmodem_blocks.h"
#include "xmodem/xmodem_pty.h"

extern char** environ;

namespace dirir::test {
namespace {

constexpr int32_t kLrzszPort = 51;

bool Installed(const char* tool) {
    std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// socat between the pty master (inherited as a descriptor) and a shell
// command; waited for, or ended by its pid.
class Socat {
  public:
    Socat(int masterFd, const std::string& command) {
        std::string fdAddress = "FD:" + std::to_string(masterFd) + ",rawer";
        std::string system = "SYSTEM:" + command;
        const char* argv[] = {"socat", fdAddress.c_str(), system.c_str(), nullptr};
        if (posix_spawnp(&pid_, "socat", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
            pid_ = -1;
    }
    ~Socat() {
        if (pid_ > 0 && !Wait(0)) {
            kill(pid_, SIGTERM);
            Wait(2000);
        }
    }
    bool Started() const { return pid_ > 0; }
    // True once it ended (exit status in Status()).
    bool Wait(int ms) {
        if (pid_ <= 0) return true;
        uint32_t start = TickCount();
        for (;;) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                pid_ = -1;
                return true;
            }
            if (int32_t(TickCount() - start) >= ms) return false;
            SleepMs(10);
        }
    }
    int Status() const { return status_; }

  private:
    pid_t pid_ = -1;
    int status_ = -1;
};

class XModemLrzsz : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(Installed("socat")) << "socat missing: ./dev installs it";
        ASSERT_TRUE(Installed("sx") && Installed("rx")) << "lrzsz missing: ./dev installs it";
        ASSERT_TRUE(pty.Ok());
        ASSERT_EQ(OpenOnPty(kLrzszPort, pty), 0);
        dir = TempPath("lrzsz");
        ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
    }
    void TearDown() override {
        XModemRxAbort(kLrzszPort);
        XModemTxAbort(kLrzszPort);
        ComClose(kLrzszPort);
        ComSetDevice(kLrzszPort, "");
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    std::string In() const { return dir + "/in.bin"; }
    std::string Out() const { return dir + "/out.bin"; }

    sim::PtyPair pty;
    std::string dir;
};

Bytes Padded(Bytes data) {
    while (data.size() % 128) data.push_back(kFill);
    return data;
}

TEST_F(XModemLrzsz, SxSendsToOurReceiver) {
    for (size_t size : {size_t(2000), size_t(1024)}) {
        SCOPED_TRACE(size);
        Bytes data = Pattern(size, uint32_t(size));
        WriteFile(In(), data);
        // Prompt every second: sx may start after our first NAK. Each unanswered
        // prompt counts as an error, so allow a slow start (a loaded machine)
        // more of them than the ten a default limit gives.
        ASSERT_EQ(XModemRxConfig(kLrzszPort, XMODEM_RX_START_NAK_INTERVAL, 1000), 0);
        ASSERT_EQ(XModemRxConfig(kLrzszPort, XMODEM_RX_ERROR_LIMIT, kPatientMs / 1000), 0);
        ASSERT_EQ(XModemRxFileStart(kLrzszPort, Out().c_str()), 0);
        Socat sx(pty.MasterFd(), "cd '" + dir + "' && exec sx -X -b -q in.bin");
        ASSERT_TRUE(sx.Started());
        XModemProgress p = WaitDone(XModemRxStatus, kLrzszPort, 2 * kPatientMs);
        EXPECT_EQ(p.status, 0);
        EXPECT_EQ(p.blocksReceived, int32_t((size + 127) / 128));
        EXPECT_TRUE(sx.Wait(kPatientMs));
        EXPECT_EQ(sx.Status(), 0);
        EXPECT_EQ(FileBytes(Out()), Padded(data));
        XModemRxConfig(kLrzszPort, XMODEM_RX_START_NAK_INTERVAL, 10000);
        XModemRxConfig(kLrzszPort, XMODEM_RX_ERROR_LIMIT, 10);
    }
}

TEST_F(XModemLrzsz, OurSenderToRx) {
    Bytes data = Pattern(2000, 99);
    WriteFile(In(), data);
    // rx answers EOT only after about a second of silence (3000 ms is enough
    // for a user; the test allows a loaded machine more), and a slow answer
    // to a block must not bring a resend.
    ASSERT_EQ(XModemTxConfig(kLrzszPort, XMODEM_TX_EOT_ACK_WAIT, 10000), 0);
    ASSERT_EQ(XModemTxConfig(kLrzszPort, XMODEM_TX_ACK_WAIT, 5000), 0);
    ASSERT_EQ(XModemTxFileStart(kLrzszPort, In().c_str()), 0);
    Socat rx(pty.MasterFd(), "cd '" + dir + "' && rx -X -b -q out.bin; sleep 0.5");
    ASSERT_TRUE(rx.Started());
    XModemProgress p = WaitDone(XModemTxStatus, kLrzszPort, 2 * kPatientMs);
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.blocksSent, 16);
    EXPECT_EQ(p.blocksTotal, 16);
    EXPECT_TRUE(rx.Wait(kPatientMs));
    EXPECT_EQ(rx.Status(), 0);
    EXPECT_EQ(FileBytes(Out()), Padded(data));
    XModemTxConfig(kLrzszPort, XMODEM_TX_EOT_ACK_WAIT, 1000);
    XModemTxConfig(kLrzszPort, XMODEM_TX_ACK_WAIT, 1000);
}

}  // namespace
}  // namespace dirir::test
