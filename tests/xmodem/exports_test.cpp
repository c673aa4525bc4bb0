// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The XModem... exports: argument checks, starts that cannot run, aborts,
// and the real tick path against a scripted peer on a pty.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/tick_timer.h"
#include "guarded_text.h"
#include "temporaries.h"
#include "xmodem/xmodem_blocks.h"
#include "xmodem/xmodem_pty.h"
#include "xmodem/xmodem_receiver.h"
#include "xmodem/xmodem_sender.h"

namespace dirir::test {
namespace {

// Calls the XModem exports as a host would, first on ports without a device and then on kPort over
// a pty, where the test plays the other side by hand at the master end. A start claims a tick slot
// and the beat moves the transfer on, so a test writes bytes, waits for the answer and then looks
// at the status and the file. Port settings, tick slots and the beat's use count are shared by the
// whole process, so tests put back what they change and check that the count returns to 0.
constexpr int32_t kPort = 42;

static_assert(sizeof(XModemProgress) == 16, "four 32-bit fields, no padding");

// The other arguments are wrong too: type 99, null names and a null progress would give other
// codes. Getting -2 each time shows that the port is checked before them.
TEST(XModemExports, PortIndexOutside0To127IsRefusedFirst) {
    XModemProgress p{};
    for (int32_t port : {-1, 128, 383, 384, INT32_MIN}) {
        EXPECT_EQ(XModemRxConfig(port, 99, 0), -2) << port;
        EXPECT_EQ(XModemRxFileStart(port, nullptr), -2) << port;
        EXPECT_EQ(XModemRxAbort(port), -2) << port;
        EXPECT_EQ(XModemRxStatus(port, nullptr), -2) << port;
        EXPECT_EQ(XModemTxConfig(port, 99, 0), -2) << port;
        EXPECT_EQ(XModemTxFileStart(port, nullptr), -2) << port;
        EXPECT_EQ(XModemTxAbort(port), -2) << port;
        EXPECT_EQ(XModemTxStatus(port, &p), -2) << port;
    }
}

TEST(XModemExports, BeforeAnyStartNothingRuns) {
    // Filled with 7 so that the zeros checked below must have been written by the status call.
    XModemProgress p{7, 7, 7, 7};
    EXPECT_EQ(XModemRxStatus(127, &p), 0);
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.blocksReceived, 0);
    EXPECT_EQ(p.blocksTotal, 0);
    EXPECT_EQ(XModemTxStatus(0, &p), 0);
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(XModemRxAbort(127), -401);
    EXPECT_EQ(XModemTxAbort(0), -401);
    EXPECT_EQ(XModemRxStatus(1, nullptr), -17);
    EXPECT_EQ(XModemTxStatus(1, nullptr), -17);
}

TEST(XModemExports, EachDirectionTakesItsOwnParameterTypes) {
    // Types 1 to 3 belong to the sender and 4 to 8 to the receiver. Type 2, for instance, gives 0
    // from the Tx call and -412 from the Rx call, while -1, 0 and 9 are refused by both.
    for (int32_t type = -1; type <= 9; ++type) {
        bool tx = type >= 1 && type <= 3, rx = type >= 4 && type <= 8;
        EXPECT_EQ(XModemTxConfig(5, type, 3000), tx ? 0 : -412) << type;
        EXPECT_EQ(XModemRxConfig(5, type, 3000), rx ? 0 : -412) << type;
    }
    // Back to the defaults for whoever uses port 5 next in this process.
    XModemTxConfig(5, XMODEM_TX_START_WAIT, 60000);
    XModemTxConfig(5, XMODEM_TX_ACK_WAIT, 1000);
    XModemTxConfig(5, XMODEM_TX_EOT_ACK_WAIT, 1000);
    XModemRxConfig(5, XMODEM_RX_START_NAK_INTERVAL, 10000);
    XModemRxConfig(5, XMODEM_RX_BLOCK_WAIT, 10000);
    XModemRxConfig(5, XMODEM_RX_QUIET_TIME, 500);
    XModemRxConfig(5, XMODEM_RX_BLOCK_TIME, 10000);
    XModemRxConfig(5, XMODEM_RX_ERROR_LIMIT, 10);
}

TEST(XModemExports, DefaultsAreSetAtLoad) {
    // No test here configures port 77, so its records still hold the values set at load.
    const XModemRxState& rx = XModemRxRecord(77);
    EXPECT_EQ(rx.startNakInterval, 10000);
    EXPECT_EQ(rx.blockWait, 10000);
    EXPECT_EQ(rx.quietTime, 500);
    EXPECT_EQ(rx.blockTime, 10000);
    EXPECT_EQ(rx.errorLimit, 10);
    const XModemTxState& tx = XModemTxRecord(77);
    EXPECT_EQ(tx.startWait, 60000);
    EXPECT_EQ(tx.ackWait, 1000);
    EXPECT_EQ(tx.eotAckWait, 1000);
}

// A refused start still records its code in the status, but nothing counts as running, so an abort
// gives -401. The file keeps its three bytes, no temporary stays behind and the beat is not left
// in use.
TEST(XModemExports, StartOnAPortThatIsNotOpenGivesThePortCodeAndLeavesTheFile) {
    std::string path = TempPath("closed.bin");
    WriteFile(path, {1, 2, 3});
    EXPECT_EQ(XModemRxFileStart(kPort, path.c_str()), COM_ERR_NOT_OPEN);
    EXPECT_EQ(FileBytes(path), (Bytes{1, 2, 3}));
    EXPECT_TRUE(TemporariesOf(path).empty());
    XModemProgress p{};
    XModemRxStatus(kPort, &p);
    EXPECT_EQ(p.status, COM_ERR_NOT_OPEN);
    EXPECT_EQ(XModemRxAbort(kPort), -401);
    EXPECT_EQ(TickUseCount(), 0);
    EXPECT_EQ(XModemTxFileStart(kPort, path.c_str()), COM_ERR_NOT_OPEN);
    EXPECT_EQ(XModemTxAbort(kPort), -401);
    EXPECT_EQ(TickUseCount(), 0);
    std::remove(path.c_str());
}

// The port is not open here either, yet the answer is -406 and not COM_ERR_NOT_OPEN: a file that
// cannot be opened is reported ahead of a closed port.
TEST(XModemExports, FileThatCannotBeOpenedGives406) {
    XModemProgress p{};
    EXPECT_EQ(XModemRxFileStart(kPort, "/nonexistent-dir/x.bin"), -406);
    EXPECT_EQ(XModemRxFileStart(kPort, nullptr), -406);
    XModemRxStatus(kPort, &p);
    EXPECT_EQ(p.status, -406);
    EXPECT_EQ(XModemTxFileStart(kPort, "/nonexistent-dir/x.bin"), -406);
    EXPECT_EQ(XModemTxFileStart(kPort, nullptr), -406);
    XModemTxStatus(kPort, &p);
    EXPECT_EQ(p.status, -406);
    EXPECT_EQ(TickUseCount(), 0);
}

// A name without an end is read no further than a file name can be long.
TEST(XModemExports, FileNameWithoutAnEndGives406) {
    GuardedText name(8192, 'n');
    ASSERT_NE(name.get(), nullptr);
    EXPECT_EQ(XModemRxFileStart(kPort, name.get()), -406);
    EXPECT_EQ(XModemTxFileStart(kPort, name.get()), -406);
    EXPECT_EQ(TickUseCount(), 0);
}

class XModemOnPty : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(pty.Ok());
        ASSERT_EQ(OpenOnPty(kPort, pty), 0);
        path = TempPath("pty.bin");
    }
    // The aborts come before the close so that no transfer is still using the port. Their results
    // are ignored, because -401 is normal after a test whose transfer has ended. The two ACK waits
    // are reset because a test raises them, and the last check makes every test of this fixture
    // prove that the beat was given back.
    void TearDown() override {
        XModemRxAbort(kPort);
        XModemTxAbort(kPort);
        XModemTxConfig(kPort, XMODEM_TX_ACK_WAIT, 1000);
        XModemTxConfig(kPort, XMODEM_TX_EOT_ACK_WAIT, 1000);
        ComClose(kPort);
        ComSetDevice(kPort, "");
        std::remove(path.c_str());
        EXPECT_EQ(TickUseCount(), 0);
    }
    sim::PtyPair pty;
    std::string path;
};

// Does nothing; it only gives the claimed slots a callback.
void Idle(int32_t) {}

// A start that cannot get its tick fails and leaves nothing behind: no slot,
// no beat, no NAK on the line, the status says why.
TEST_F(XModemOnPty, StartWithoutATickSlotFailsCleanly) {
    WriteFile(path, Pattern(300));
    // Takes every slot, so the claim inside each start below must fail. A claim returns 0 when
    // none is free.
    for (int i = 0; i < kTickSlotCount; ++i) ASSERT_NE(TickClaimSlot(Idle, 0, 0, 0), 0);
    EXPECT_EQ(XModemTxFileStart(kPort, path.c_str()), XMODEM_ERR_NO_TIMER);
    EXPECT_EQ(XModemRxFileStart(kPort, path.c_str()), XMODEM_ERR_NO_TIMER);
    // Drops all the claims made above at once, which is why their slot numbers were not kept.
    TickReset();
    EXPECT_EQ(TickUseCount(), 0);
    XModemProgress p{};
    XModemRxStatus(kPort, &p);
    EXPECT_EQ(p.status, XMODEM_ERR_NO_TIMER);
    EXPECT_EQ(XModemRxAbort(kPort), -401);
    // A receiver that had started would have sent its NAK; 100 ms of silence shows that neither
    // start reached the line.
    EXPECT_TRUE(ReadFor(pty.MasterFd(), 100).empty());
    // The slot is free again: the next start runs.
    EXPECT_EQ(XModemRxFileStart(kPort, path.c_str()), 0);
    EXPECT_EQ(ReadFor(pty.MasterFd(), kPatientMs, 1), Bytes{kNAK});
}

TEST_F(XModemOnPty, StartWhenTheBeatCannotStartFailsCleanly) {
    WriteFile(path, Pattern(300));
    // Must be switched off again before the test ends, since it would make later starts fail as
    // well.
    fault::FailThreadStart(true);
    EXPECT_EQ(XModemTxFileStart(kPort, path.c_str()), XMODEM_ERR_NO_TIMER);
    EXPECT_EQ(XModemRxFileStart(kPort, path.c_str()), XMODEM_ERR_NO_TIMER);
    fault::FailThreadStart(false);
    EXPECT_EQ(TickUseCount(), 0);
    // The start had claimed a slot before the beat failed, or could have; an empty first slot
    // shows that no claim was left.
    EXPECT_EQ(TickSlotAt(1).callback, nullptr);
    EXPECT_TRUE(ReadFor(pty.MasterFd(), 100).empty());
}

// A running sender blocks a second start in both directions. The refused starts must not disturb
// it: the first abort still finds it and gives 0, and only the second gives -401.
TEST_F(XModemOnPty, OnlyOneTransferRunsOnAPort) {
    WriteFile(path, Pattern(10));
    ASSERT_EQ(XModemTxFileStart(kPort, path.c_str()), 0);
    EXPECT_EQ(XModemTxFileStart(kPort, path.c_str()), -400);
    EXPECT_EQ(XModemRxFileStart(kPort, (path + ".rx").c_str()), -400);
    EXPECT_EQ(XModemTxAbort(kPort), 0);
    EXPECT_EQ(XModemTxAbort(kPort), -401);
}

TEST_F(XModemOnPty, AbortSendsTheCancelBurstAndLeavesTheFileAsItWas) {
    // Old content of 40 bytes that differs from the block sent later, so any write to the named
    // file would show.
    WriteFile(path, Pattern(40, 3));
    ASSERT_EQ(XModemRxFileStart(kPort, path.c_str()), 0);
    EXPECT_EQ(ReadFor(pty.MasterFd(), kPatientMs, 1), Bytes{kNAK});
    // One block is accepted before the abort, so there is received data to throw away and the
    // block count must stay at 1 afterwards.
    WriteAll(pty.MasterFd(), DataBlock(1, Pattern(128)));
    EXPECT_EQ(ReadFor(pty.MasterFd(), kPatientMs, 1), Bytes{kACK});
    EXPECT_EQ(XModemRxAbort(kPort), 0);
    EXPECT_EQ(ReadFor(pty.MasterFd(), kPatientMs, 6), Repeat(kCAN, 6));
    XModemProgress p{};
    XModemRxStatus(kPort, &p);
    EXPECT_EQ(p.status, XMODEM_ERR_ABORTED);
    EXPECT_EQ(p.blocksReceived, 1);
    EXPECT_EQ(FileBytes(path), Pattern(40, 3));
    EXPECT_TRUE(TemporariesOf(path).empty());
    EXPECT_EQ(TickUseCount(), 0);
}

// Waits for the end of a reception and for the tick that ended it (the
// config call takes the tick lock), so its file has been settled.
XModemProgress WaitRxSettled(int32_t port) {
    XModemProgress p = WaitDone(XModemRxStatus, port, kPatientMs);
    // 10 is the default limit already, so the call changes no setting and serves only to wait for
    // the lock.
    XModemRxConfig(port, XMODEM_RX_ERROR_LIMIT, 10);
    return p;
}

TEST_F(XModemOnPty, FailedReceptionLeavesAnExistingFileAsItWas) {
    WriteFile(path, Pattern(300, 4));
    ASSERT_EQ(XModemRxFileStart(kPort, path.c_str()), 0);
    int m = pty.MasterFd();
    EXPECT_EQ(ReadFor(m, kPatientMs, 1), Bytes{kNAK});
    WriteAll(m, DataBlock(1, Pattern(128)));
    EXPECT_EQ(ReadFor(m, kPatientMs, 1), Bytes{kACK});
    WriteAll(m, {kCAN, kCAN});  // the sender gives up
    // The file is read only after this, because the final status can be seen before the tick that
    // set it has dealt with the file.
    XModemProgress p = WaitRxSettled(kPort);
    EXPECT_EQ(p.status, XMODEM_ERR_CANCELLED);
    EXPECT_EQ(FileBytes(path), Pattern(300, 4));
    EXPECT_TRUE(TemporariesOf(path).empty());

    // Completed, the reception takes the file's place.
    ASSERT_EQ(XModemRxFileStart(kPort, path.c_str()), 0);
    // The same port starts afresh after the cancelled run: a new NAK, and block numbers from 1
    // again.
    EXPECT_EQ(ReadFor(m, kPatientMs, 1), Bytes{kNAK});
    WriteAll(m, DataBlock(1, Pattern(128, 9)));
    EXPECT_EQ(ReadFor(m, kPatientMs, 1), Bytes{kACK});
    WriteAll(m, {kEOT});
    EXPECT_EQ(ReadFor(m, kPatientMs, 1), Bytes{kACK});
    EXPECT_EQ(WaitRxSettled(kPort).status, 0);
    // 128 new bytes and nothing of the old 300: the file is replaced as a whole, not overwritten
    // from its start.
    EXPECT_EQ(FileBytes(path), Pattern(128, 9));
    EXPECT_TRUE(TemporariesOf(path).empty());
}

// A file that cannot take the named file's place is not acknowledged at EOT.
TEST_F(XModemOnPty, FileThatCannotBeKeptIsCancelledAtTheEnd) {
    // The name must be free, because a directory is created under it while the reception runs.
    // That works because received blocks do not go to the named file before the end.
    std::filesystem::remove(path);
    ASSERT_EQ(XModemRxFileStart(kPort, path.c_str()), 0);
    int m = pty.MasterFd();
    EXPECT_EQ(ReadFor(m, kPatientMs, 1), Bytes{kNAK});
    WriteAll(m, DataBlock(1, Pattern(128)));
    EXPECT_EQ(ReadFor(m, kPatientMs, 1), Bytes{kACK});
    // Something that a file cannot replace now holds the name.
    std::filesystem::create_directories(path + "/inside");
    WriteAll(m, {kEOT});
    // The sender gets the cancel burst where it expects an ACK, so it cannot take the transfer for
    // a success.
    EXPECT_EQ(ReadFor(m, kPatientMs, 6), Repeat(kCAN, 6));
    EXPECT_EQ(WaitRxSettled(kPort).status, XMODEM_ERR_WRITE);
    EXPECT_TRUE(std::filesystem::is_directory(path + "/inside"));
    EXPECT_TRUE(TemporariesOf(path).empty());
    // The directory is not empty, so the std::remove in TearDown could not delete it.
    std::filesystem::remove_all(path);
}

TEST_F(XModemOnPty, ReceiverAgainstAScriptedSender) {
    ASSERT_EQ(XModemRxFileStart(kPort, path.c_str()), 0);
    int m = pty.MasterFd();
    EXPECT_EQ(ReadFor(m, kPatientMs, 1), Bytes{kNAK});
    // 130 bytes make one full block of 128 and a second one with 2 bytes of data and padding.
    Bytes data = Pattern(130);
    WriteAll(m, DataBlock(1, Bytes(data.begin(), data.begin() + 128)));
    EXPECT_EQ(ReadFor(m, kPatientMs, 1), Bytes{kACK});
    WriteAll(m, DataBlock(2, Bytes(data.begin() + 128, data.end())));
    EXPECT_EQ(ReadFor(m, kPatientMs, 1), Bytes{kACK});
    WriteAll(m, {kEOT});
    EXPECT_EQ(ReadFor(m, kPatientMs, 1), Bytes{kACK});
    XModemProgress p = WaitDone(XModemRxStatus, kPort, kPatientMs);
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.blocksReceived, 2);
    Bytes written = FileBytes(path);
    // XMODEM sends no file length, so the padding of the last block is kept: 2 * 128 = 256 bytes.
    // Only the first 130 are compared with the data.
    ASSERT_EQ(written.size(), 256u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), written.begin()));
    EXPECT_EQ(TickUseCount(), 0);
    EXPECT_EQ(XModemRxAbort(kPort), -401);  // completed: nothing to abort
}

TEST_F(XModemOnPty, SenderAgainstAScriptedReceiver) {
    // One byte more than a block, so blocksTotal must round up to 2.
    Bytes data = Pattern(129);
    WriteFile(path, data);
    // The script answers when it can: a slow answer must not look like a
    // lost one (a resend would be read here as the next block).
    ASSERT_EQ(XModemTxConfig(kPort, XMODEM_TX_ACK_WAIT, kPatientMs), 0);
    ASSERT_EQ(XModemTxConfig(kPort, XMODEM_TX_EOT_ACK_WAIT, kPatientMs), 0);
    ASSERT_EQ(XModemTxFileStart(kPort, path.c_str()), 0);
    int m = pty.MasterFd();
    XModemProgress p{};
    XModemTxStatus(kPort, &p);
    EXPECT_EQ(p.blocksTotal, 2);
    WriteAll(m, {kCrcRequest});  // ignored: checksum only
    // The silence has to be checked before the NAK goes out; after it, a block caused by the CRC
    // request could not be told from the one the NAK asked for.
    EXPECT_TRUE(ReadFor(m, 150).empty());
    WriteAll(m, {kNAK});
    // 132 bytes are the three of the header, 128 of data and one checksum byte.
    EXPECT_EQ(ReadFor(m, kPatientMs, 132), DataBlock(1, Bytes(data.begin(), data.begin() + 128)));
    WriteAll(m, {kACK});
    // The single byte left over still travels in a full block of 132 bytes.
    EXPECT_EQ(ReadFor(m, kPatientMs, 132), DataBlock(2, {data[128]}));
    WriteAll(m, {kACK});
    EXPECT_EQ(ReadFor(m, kPatientMs, 1), Bytes{kEOT});
    WriteAll(m, {kACK});
    p = WaitDone(XModemTxStatus, kPort, kPatientMs);
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.blocksSent, 2);
    EXPECT_EQ(p.blocksReceived, 0);
}

// The status calls run while a callback holds the tick lock. The callback returns only after
// release is set, which happens after both calls, so a status call that took the lock would hang
// the test instead of failing a check.
TEST_F(XModemOnPty, StatusDoesNotWaitBehindATick) {
    static std::atomic<bool> entered{false};
    static std::atomic<bool> release{false};
    // A callback is a plain function pointer, so the lambda cannot capture; the two flags are
    // static for that reason.
    static auto slow = [](int32_t) {
        entered = true;
        while (!release) SleepMs(1);
    };
    // Statics keep their values when the test is repeated in one process, so both are reset before
    // the beat can call slow.
    entered = false;
    release = false;
    // No transfer runs in this test, so it starts the beat itself and has to give it back at the
    // end.
    ASSERT_EQ(TickAcquire(), 1);
    int32_t slot = TickClaimSlot(slow, 0, 1, 1);
    // Once entered, the beat is inside the slow callback, holding the tick lock.
    for (uint32_t start = TickCount(); !entered && int32_t(TickCount() - start) < kPatientMs;)
        SleepMs(1);
    ASSERT_TRUE(entered);
    XModemProgress p{};
    EXPECT_EQ(XModemRxStatus(kPort, &p), 0);
    EXPECT_EQ(XModemTxStatus(kPort, &p), 0);
    // Lets the callback out of its loop before the slot and the beat are given back.
    release = true;
    TickFreeSlot(slot);
    TickRelease();
}

}  // namespace
}  // namespace dirir::test
