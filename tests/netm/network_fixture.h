// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// A master on a port index bound to a simulated terminal network, over a pty
// or a TCP connection on 127.0.0.1.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "DIRir32.h"
#include "terminal_net.h"

namespace dirir::test {

enum class Carrier { kPty, kTcp };

inline const char* CarrierName(const ::testing::TestParamInfo<Carrier>& info) {
    return info.param == Carrier::kPty ? "Pty" : "Tcp";
}

class NetworkTest : public ::testing::Test {
  protected:
    // Starts the network and binds the port index to it; the master is not open.
    void StartNetwork(Carrier carrier, int terminals = 8) {
        net_ = std::make_unique<sim::TerminalNetwork>(terminals);
        if (carrier == Carrier::kPty) {
            ASSERT_TRUE(net_->StartPty());
            ASSERT_EQ(ComSetDevice(port_, net_->SlavePath().c_str()), 0);
        } else {
            ASSERT_TRUE(net_->StartTcp(0));
            ASSERT_EQ(ComSetAddress(port_, 10, "127.0.0.1", net_->TcpPort()), 0);
        }
    }
    // Opens the master with short time-outs, so faults cost little time.
    void Open(int32_t type = 1, int32_t tries = 3, int32_t sendSize = 4096,
              int32_t receiveSize = 4096) {
        ASSERT_EQ(QVnetmOpen(port_, 9600, sendSize, receiveSize, type, tries), 0);
        ASSERT_EQ(QVnetmSetTimeout(port_, 1, 300), 0);
        ASSERT_EQ(QVnetmSetTimeout(port_, 2, 100), 0);
        ASSERT_EQ(QVnetmSetTimeout(port_, 3, 150), 0);
    }
    void TearDown() override {
        if (QVnetmGetConfig(port_, 1, 0) == 1) QVnetmClose(port_);
        if (ComGetConfig(port_, 1) == 1) ComClose(port_);
        ComSetAddress(port_, 10, "", 0);
        ComSetDevice(port_, "");
        if (net_) net_->Stop();
    }

    // Sends one message and waits for its outcome.
    int32_t SendAndWait(int32_t terminal, const std::string& text) {
        int32_t rc = QVnetmTxMsg(port_, terminal, text.data(), static_cast<int32_t>(text.size()));
        return rc != 0 ? rc : QVnetmWaitCom(port_);
    }
    int32_t PollAndWait(int32_t terminal) {
        int32_t rc = QVnetmTxMsgPoll(port_, terminal);
        return rc != 0 ? rc : QVnetmWaitCom(port_);
    }
    // As QVnetmWaitCom, but checking every 2 ms instead of every 50 ms, for
    // tests that run many transactions.
    int32_t Finish() {
        for (int i = 0; i < 5000; ++i) {
            int32_t s = QVnetmComStatus(port_);
            if (s == 2) return 0;
            if (s == 3) return QVnetmComError(port_);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return NETM_WAIT_TIMEOUT;
    }
    int32_t SendAndFinish(int32_t terminal, const std::string& text) {
        int32_t rc = QVnetmTxMsg(port_, terminal, text.data(), static_cast<int32_t>(text.size()));
        return rc != 0 ? rc : Finish();
    }
    int32_t PollAndFinish(int32_t terminal) {
        int32_t rc = QVnetmTxMsgPoll(port_, terminal);
        return rc != 0 ? rc : Finish();
    }
    // Every received message, as the host reads it (address digits first).
    std::vector<std::string> TakeReceived() {
        std::vector<std::string> out;
        for (int32_t m; (m = QVnetmRxMsgBytes(port_)) >= 0;) {
            std::string buffer(static_cast<size_t>(m) + 1, '\xEE');
            EXPECT_EQ(QVnetmRxMsg(port_, buffer.data()), 0);
            EXPECT_EQ(buffer[static_cast<size_t>(m)], '\0');
            buffer.resize(static_cast<size_t>(m));
            out.push_back(buffer);
        }
        return out;
    }
    // Waits (up to a generous limit) until the master's line is idle.
    void WaitIdle() {
        for (int i = 0; i < 500; ++i) {
            if (QVnetmTxBufCount(port_) == 0 && QVnetmComStatus(port_) != 1) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "the line did not go idle";
    }

    int32_t port_ = 60;
    std::unique_ptr<sim::TerminalNetwork> net_;
};

}  // namespace dirir::test
