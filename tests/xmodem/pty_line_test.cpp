// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Our sender to our receiver, two port indexes on two ptys joined by the
// test line: clean and fast, then paced to 9600 bit/s with bytes lost and
// corrupted on the way to the receiver.
#include <gtest/gtest.h>

#include "common/tick_timer.h"
#include "test_line.h"
#include "xmodem/xmodem_blocks.h"
#include "xmodem/xmodem_pty.h"

namespace dirir::test {
namespace {

constexpr int32_t kTxPort = 60, kRxPort = 61;
constexpr int32_t kSenderAckWaitMs = 5000;

class XModemPair : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(txPty.Ok() && rxPty.Ok());
        line = std::make_unique<sim::TestLine>(txPty.MasterFd(), rxPty.MasterFd());
        ASSERT_TRUE(line->Start());
        ASSERT_EQ(OpenOnPty(kTxPort, txPty, 9600), 0);
        ASSERT_EQ(OpenOnPty(kRxPort, rxPty, 9600), 0);
        // A late ACK must not look like a lost one: the sender would resend a
        // block already taken, which this receiver refuses as a repeat. Still
        // below the receiver's blockWait, so a resend is listened for.
        ASSERT_EQ(XModemTxConfig(kTxPort, XMODEM_TX_ACK_WAIT, kSenderAckWaitMs), 0);
        in = TempPath("pair_in.bin");
        out = TempPath("pair_out.bin");
    }
    void TearDown() override {
        XModemTxAbort(kTxPort);
        XModemRxAbort(kRxPort);
        XModemTxConfig(kTxPort, XMODEM_TX_ACK_WAIT, 1000);
        XModemRxConfig(kRxPort, XMODEM_RX_BLOCK_TIME, 10000);
        line->Stop();
        ComClose(kTxPort);
        ComClose(kRxPort);
        ComSetDevice(kTxPort, "");
        ComSetDevice(kRxPort, "");
        std::remove(in.c_str());
        std::remove(out.c_str());
        EXPECT_EQ(TickUseCount(), 0);
    }
    // Runs one transfer; the two final progress records.
    std::pair<XModemProgress, XModemProgress> Transfer(const Bytes& data, int ms = 2 * kPatientMs) {
        WriteFile(in, data);
        // The sender first: its start empties its receive queue, which could
        // swallow the receiver's first NAK.
        EXPECT_EQ(XModemTxFileStart(kTxPort, in.c_str()), 0);
        EXPECT_EQ(XModemRxFileStart(kRxPort, out.c_str()), 0);
        XModemProgress tx = WaitDone(XModemTxStatus, kTxPort, ms);
        XModemProgress rx = WaitDone(XModemRxStatus, kRxPort, ms);
        return {tx, rx};
    }

    sim::PtyPair txPty, rxPty;
    std::unique_ptr<sim::TestLine> line;
    std::string in, out;
};

Bytes Padded(Bytes data) {
    while (data.size() % 128) data.push_back(kFill);
    return data;
}

TEST_F(XModemPair, OurSenderToOurReceiver) {
    for (size_t size : {size_t(0), size_t(130), size_t(1000)}) {
        SCOPED_TRACE(size);
        Bytes data = Pattern(size, uint32_t(size) + 3);
        auto [tx, rx] = Transfer(data);
        EXPECT_EQ(tx.status, 0);
        EXPECT_EQ(rx.status, 0);
        EXPECT_EQ(tx.blocksSent, int32_t((size + 127) / 128));
        EXPECT_EQ(rx.blocksReceived, int32_t((size + 127) / 128));
        EXPECT_EQ(FileBytes(out), Padded(data));
    }
}

TEST_F(XModemPair, PacedNoisyLineAt9600StillDeliversTheFile) {
    sim::LineProfile paced;
    paced.baud = 9600;
    line->SetProfile(sim::kAToB, paced);
    line->SetProfile(sim::kBToA, paced);
    // Block 1's data and checksum, and a byte lost inside block 2: the
    // receiver's blockTime runs out and its NAK brings the resend, well
    // before the sender's own (patient) timeout.
    line->CorruptAt(sim::kAToB, 40, 0x21);
    line->CorruptAt(sim::kAToB, 131 + 132, 0x80);
    line->DropAt(sim::kAToB, 3 * 132 + 77);
    ASSERT_EQ(XModemRxConfig(kRxPort, XMODEM_RX_BLOCK_TIME, 1000), 0);
    Bytes data = Pattern(3 * 128 - 20, 11);
    auto [tx, rx] = Transfer(data);
    EXPECT_EQ(tx.status, 0);
    EXPECT_EQ(rx.status, 0);
    EXPECT_EQ(rx.blocksReceived, 3);
    EXPECT_EQ(FileBytes(out), Padded(data));
    EXPECT_GE(line->Counters(sim::kAToB).corrupted, 2u);
    EXPECT_GE(line->Counters(sim::kAToB).dropped, 1u);
}

}  // namespace
}  // namespace dirir::test
