// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The receiver's states driven byte by byte through its record: no clock,
// no port.
#include <gtest/gtest.h>

#include "DIRir32.h"
#include "xmodem/xmodem_receiver.h"
#include "xmodem/xmodem_record_fixture.h"

namespace dirir::test {
namespace {

// Runs one receiver record over a fake line and a scratch file, so a test decides each byte and
// each millisecond. SetUp starts the transfer, which queues a NAK at once; tests that are not
// about that prompt drop it with TakeTx. Bytes then go in through Feed, or are queued with
// line.Feed and drained by Tick, and the test compares replies, status, counters and the written
// file.
class Receiver : public RecordFixture<XModemRxState> {
  protected:
    void SetUp() override { Begin(ScratchFile()); }
    // Apart from SetUp so a test can start the same record again on another stream; the caller
    // closes the old stream first.
    void Begin(std::FILE* f) {
        file = f;
        rx.line = &line;
        XModemRxBegin(rx, 3, file);
    }

    XModemRxState& rx = record;
};

TEST_F(Receiver, EotAtOnceCompletesWithAnEmptyFile) {
    EXPECT_EQ(line.TakeTx(), Bytes{kNAK});  // the start prompts at once
    Feed({kEOT});
    EXPECT_EQ(line.TakeTx(), Bytes{kACK});
    EXPECT_EQ(Status(), 0);
    EXPECT_TRUE(ReadAll(file).empty());
}

// 130 bytes are 128 plus 2, so DataBlock fills the second block with 126 bytes of kFill. The
// frames carry no file length, so the receiver cannot tell fill from data and the file ends up 256
// bytes long.
TEST_F(Receiver, TwoBlocksOfA130ByteFileAreWrittenWhole) {
    Bytes data = Pattern(130);
    Feed(DataBlock(1, Bytes(data.begin(), data.begin() + 128)));
    Feed(DataBlock(2, Bytes(data.begin() + 128, data.end())));
    Feed({kEOT});
    EXPECT_EQ(line.TakeTx(), (Bytes{kNAK, kACK, kACK, kACK}));
    EXPECT_EQ(Status(), 0);
    EXPECT_EQ(rx.blocksReceived, 2);
    Bytes written = ReadAll(file);
    ASSERT_EQ(written.size(), 256u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), written.begin()));
    EXPECT_EQ(Bytes(written.begin() + 130, written.end()), Repeat(kFill, 126));
}

// The block number is one byte: i = 256 is sent as 0 and i = 257 as 1, after which 2 is expected.
// The seed i varies the data, so a lost or swapped block shows in the file.
TEST_F(Receiver, Block255IsFollowedByBlock0) {
    Bytes expected;
    for (int i = 1; i <= 257; ++i) {
        Bytes data = Pattern(128, i);
        Feed(DataBlock(uint8_t(i), data));
        expected.insert(expected.end(), data.begin(), data.end());
    }
    EXPECT_EQ(rx.expectedBlock, 2);  // 255, 0, 1 were accepted in turn
    EXPECT_EQ(rx.blocksReceived, 257);
    EXPECT_EQ(rx.errorCount, 0);
    Feed({kEOT});
    EXPECT_EQ(ReadAll(file), expected);
}

// Once block 1 is taken block 2 is expected, so the same frame is refused for its number although
// its checksum holds. Ten errors are within the default limit and the next one exceeds it.
TEST_F(Receiver, RepeatedBlockIsRefusedAndTheEleventhEndsTheTransfer) {
    Bytes block = DataBlock(1, Pattern(128));
    Feed(block);
    line.TakeTx();
    for (int i = 1; i <= 10; ++i) {
        Feed(block);
        EXPECT_EQ(line.TakeTx(), Bytes{kNAK}) << "repeat " << i;
        EXPECT_EQ(rx.errorCount, i);
    }
    Feed(block);
    EXPECT_EQ(line.TakeTx(), Repeat(kCAN, 6));  // the cancel burst, no NAK
    EXPECT_EQ(Status(), XMODEM_ERR_BAD_BLOCKS);
    EXPECT_EQ(ReadAll(file).size(), 128u);  // the repeat was never written
}

TEST_F(Receiver, BadBlocksAreRefusedAndAGoodOneResetsTheErrors) {
    struct Case {
        const char* what;
        Bytes block;
    };
    // A frame is SOH, number, complement, 128 data bytes at indexes 3 to 130 and the checksum at
    // 131. The first three cases break one of these; the last is a sound frame whose number is 2
    // while 1 is expected.
    Bytes good = DataBlock(1, Pattern(128));
    const Case cases[] = {
        {"checksum", Flipped(good, 131, 0x01)},
        {"complement", Flipped(good, 2, 0x80)},
        {"data byte", Flipped(good, 70, 0x10)},
        {"number ahead", DataBlock(2, Pattern(128))},
    };
    line.TakeTx();
    for (const Case& c : cases) {
        Feed(c.block);
        EXPECT_EQ(line.TakeTx(), Bytes{kNAK}) << c.what;
    }
    EXPECT_EQ(rx.errorCount, 4);
    Feed(good);
    EXPECT_EQ(line.TakeTx(), Bytes{kACK});
    EXPECT_EQ(rx.errorCount, 0);
}

TEST_F(Receiver, CanCanWhileTheFirstBlockIsAwaitedCancels) {
    line.TakeTx();
    Feed({kCAN, kCAN});
    EXPECT_EQ(Status(), XMODEM_ERR_CANCELLED);
    EXPECT_TRUE(line.TakeTx().empty());  // no cancel burst back
}

// Both CANs in one drain: the first is a header error whose purge drops the
// second. The count of CANs in a row survives the purge, so the next CAN
// the peer sends completes the cancel.
TEST_F(Receiver, CanCanArrivingTogetherCancelsAtTheNextCan) {
    line.TakeTx();
    line.Feed({kCAN, kCAN});
    EXPECT_FALSE(Tick());
    EXPECT_EQ(rx.handler, &FirstHeaderPurge);
    EXPECT_EQ(rx.errorCount, 1);
    line.Feed({kCAN});
    EXPECT_TRUE(Tick(20));
    EXPECT_EQ(Status(), XMODEM_ERR_CANCELLED);
    EXPECT_TRUE(line.TakeTx().empty());
}

TEST_F(Receiver, CanCountSurvivesTheQuietTime) {
    line.TakeTx();
    line.Feed({kCAN});
    Tick();
    EXPECT_FALSE(Tick(500));  // quiet time over: prompt again
    EXPECT_EQ(line.TakeTx(), Bytes{kNAK});
    EXPECT_EQ(rx.handler, &FirstHeaderWait);
    line.Feed({kCAN});
    EXPECT_TRUE(Tick(10));
    EXPECT_EQ(Status(), XMODEM_ERR_CANCELLED);
}

TEST_F(Receiver, OneCanThenABlockLosesTheBlockAndPromptsAfterTheQuietTime) {
    line.TakeTx();
    line.Feed(Cat({{kCAN}, DataBlock(1, Pattern(128))}));
    Tick();
    EXPECT_TRUE(line.Unread() == 0);  // the block behind the CAN was cleared away
    EXPECT_EQ(rx.blocksReceived, 0);
    EXPECT_EQ(rx.errorCount, 1);
    EXPECT_TRUE(line.TakeTx().empty());
    Tick(499);
    EXPECT_TRUE(line.TakeTx().empty());
    Tick(1);
    EXPECT_EQ(line.TakeTx(), Bytes{kNAK});
    line.Feed(DataBlock(1, Pattern(128)));
    Tick(50);
    EXPECT_EQ(line.TakeTx(), Bytes{kACK});
    EXPECT_EQ(rx.blocksReceived, 1);
}

// The 'y' is drained at 400 ms, so the 500 ms start again there and the NAK is due at 900 ms, not
// at 500.
TEST_F(Receiver, ByteDuringThePurgeRestartsTheQuietTime) {
    line.TakeTx();
    line.Feed({'x'});
    Tick();
    line.Feed({'y'});
    Tick(400);
    Tick(400);  // 800 ms after the first error, 400 after the last byte
    EXPECT_TRUE(line.TakeTx().empty());
    Tick(100);
    EXPECT_EQ(line.TakeTx(), Bytes{kNAK});
}

TEST_F(Receiver, ShortBlockTimesOutAndTheResentBlockIsCollectedFromItsStart) {
    Bytes block = DataBlock(1, Pattern(128));
    line.TakeTx();
    line.Feed(Bytes(block.begin(), block.begin() + 60));
    Tick();
    EXPECT_EQ(rx.handler, &BlockBody);
    Tick(9999);
    EXPECT_TRUE(line.TakeTx().empty());
    Tick(1);  // blockTime, counted from SOH
    EXPECT_EQ(line.TakeTx(), Bytes{kNAK});
    EXPECT_EQ(rx.handler, &HeaderWait);
    // The 60 old bytes must be forgotten. If they stayed, the first 72 bytes of the resend would
    // fill up the 132 and the mixed block would fail.
    EXPECT_EQ(rx.blockLength, 0);
    line.Feed(block);
    Tick(50);
    EXPECT_EQ(line.TakeTx(), Bytes{kACK});
    EXPECT_EQ(ReadAll(file), Pattern(128));
}

TEST_F(Receiver, SilentSenderGetsANakEachIntervalAndEndsAtTheEleventh) {
    EXPECT_EQ(line.TakeTx(), Bytes{kNAK});
    for (int i = 1; i <= 10; ++i) {
        EXPECT_FALSE(Tick(10000));
        EXPECT_EQ(line.TakeTx(), Bytes{kNAK}) << "expiry " << i;
    }
    EXPECT_TRUE(Tick(10000));
    EXPECT_EQ(Status(), XMODEM_ERR_NO_HEADER);
    EXPECT_EQ(line.TakeTx(), Bytes{kNAK});  // a last NAK, no cancel burst
}

// After an accepted block there is a single wait of 10000 ms, with no NAK and no second try,
// unlike the repeated prompts before the first block.
TEST_F(Receiver, NoHeaderAfterABlockEndsWithoutPrompting) {
    Feed(DataBlock(1, Pattern(128)));
    line.TakeTx();
    EXPECT_FALSE(Tick(9999));
    EXPECT_TRUE(Tick(1));
    EXPECT_EQ(Status(), XMODEM_ERR_NO_HEADER);
    EXPECT_TRUE(line.TakeTx().empty());
}

TEST_F(Receiver, BlockWait65535WaitsWithoutLimit) {
    XModemRxSetParam(rx, XMODEM_RX_BLOCK_WAIT, 65535);
    Feed(DataBlock(1, Pattern(128)));
    // Read as milliseconds, 65535 would have run out in the first of these ticks. Together the
    // five exceed 2^32 ms, so a wrapped 32-bit clock must not end the wait either.
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(Tick(0x7FFFFFFF));
    EXPECT_EQ(Status(), 1);
}

TEST_F(Receiver, GarbageBetweenBlocksIsWaitedOutWithoutANak) {
    Feed(DataBlock(1, Pattern(128)));
    line.TakeTx();
    line.Feed({'z', 'z'});
    Tick();
    EXPECT_EQ(rx.handler, &HeaderPurge);
    EXPECT_EQ(rx.errorCount, 1);  // only the first: the second is purged
    Tick(500);
    EXPECT_EQ(rx.handler, &HeaderWait);
    EXPECT_TRUE(line.TakeTx().empty());
    line.Feed(DataBlock(2, Pattern(128)));
    Tick(50);
    EXPECT_EQ(line.TakeTx(), Bytes{kACK});
}

// Here both CANs count in a single drain, so the first must not clear the line as it does before
// the first block.
TEST_F(Receiver, CanCanBetweenBlocksCancels) {
    Feed(DataBlock(1, Pattern(128)));
    line.TakeTx();
    line.Feed({kCAN, kCAN});
    EXPECT_TRUE(Tick());
    EXPECT_EQ(Status(), XMODEM_ERR_CANCELLED);
    EXPECT_TRUE(line.TakeTx().empty());
}

// The first EOT ends the transfer, yet the second, still in the same drain, gets its own ACK, so a
// sender that repeated its EOT is answered too.
TEST_F(Receiver, TwoEotsInOneTickAreBothAnswered) {
    Feed(DataBlock(1, Pattern(128)));
    line.TakeTx();
    line.Feed({kEOT, kEOT});
    EXPECT_TRUE(Tick());
    EXPECT_EQ(line.TakeTx(), (Bytes{kACK, kACK}));
    EXPECT_EQ(Status(), 0);
}

TEST_F(Receiver, BytesAfterTheEndChangeNothing) {
    struct Case {
        const char* what;
        Bytes bytes;
        int32_t status;
        Bytes sent;
    };
    const Case cases[] = {
        {"block after EOT is not written", Cat({{kEOT}, DataBlock(1, Pattern(128))}), 0, {kACK}},
        {"EOT after a cancel is not answered", {kCAN, kCAN, kEOT}, XMODEM_ERR_CANCELLED, {}},
        {"garbage after EOT", {kEOT, 'x', kEOT}, 0, {kACK, kACK}},
    };
    for (const Case& c : cases) {
        XModemRxState r;
        FakeLine l{FakeLine::Clock::kManual};
        r.line = &l;
        std::FILE* f = ScratchFile();
        XModemRxBegin(r, 0, f);
        for (uint8_t b : DataBlock(1, Pattern(128))) Dispatch(r, XModemEvent::Byte, b);
        l.TakeTx();
        l.Feed(c.bytes);
        EXPECT_TRUE(TickProcess(r)) << c.what;
        EXPECT_EQ(r.status.load(), c.status) << c.what;
        EXPECT_EQ(l.TakeTx(), c.sent) << c.what;
        EXPECT_EQ(ReadAll(f).size(), 128u) << c.what;
        EXPECT_EQ(r.blocksReceived, 1) << c.what;
        std::fclose(f);
    }
}

// With limit 0 the first error is already over it. The replies differ by path: a timed-out start
// sends just the NAK, a timed-out block the cancel burst followed by a NAK, the others the burst
// alone.
TEST_F(Receiver, ErrorLimitZeroEndsAtTheFirstError) {
    struct Case {
        const char* what;
        bool afterFirstBlock;
        Bytes bytes;
        uint32_t waitMs;
        int32_t status;
        Bytes sent;
    };
    Bytes badBlock = Flipped(DataBlock(1, Pattern(128)), 131, 0x01);
    const Case cases[] = {
        {"header error before the first block",
         false,
         {'x'},
         0,
         XMODEM_ERR_NO_HEADER,
         Repeat(kCAN, 6)},
        {"start timeout", false, {}, 10000, XMODEM_ERR_NO_HEADER, {kNAK}},
        {"bad block", false, badBlock, 0, XMODEM_ERR_BAD_BLOCKS, Repeat(kCAN, 6)},
        {"block timeout",
         false,
         {kSOH, 1},
         10000,
         XMODEM_ERR_BAD_BLOCKS,
         Cat({Repeat(kCAN, 6), {kNAK}})},
        {"header error between blocks", true, {'x'}, 0, XMODEM_ERR_NO_HEADER, Repeat(kCAN, 6)},
    };
    for (const Case& c : cases) {
        XModemRxState r;
        FakeLine l{FakeLine::Clock::kManual};
        r.line = &l;
        std::FILE* f = ScratchFile();
        // Set before the start, which has to keep it: at the default of 10 none of these cases
        // would end at its first error.
        XModemRxSetParam(r, XMODEM_RX_ERROR_LIMIT, 0);
        XModemRxBegin(r, 0, f);
        if (c.afterFirstBlock) {
            for (uint8_t b : DataBlock(1, Pattern(128))) Dispatch(r, XModemEvent::Byte, b);
        }
        l.TakeTx();
        l.Feed(c.bytes);
        TickProcess(r);
        // The tick above takes in the bytes, the one below sees the time-out in the cases that
        // need one.
        l.Advance(c.waitMs);
        TickProcess(r);
        EXPECT_EQ(r.status.load(), c.status) << c.what;
        EXPECT_EQ(l.TakeTx(), c.sent) << c.what;
        std::fclose(f);
    }
}

TEST_F(Receiver, ErrorLimitIsKeptAsItsLow16Bits) {
    EXPECT_EQ(XModemRxSetParam(rx, XMODEM_RX_ERROR_LIMIT, 0x10002), 0);
    EXPECT_EQ(rx.errorLimit, 2);
    for (int32_t type : {0, 1, 2, 3, 9, -1}) EXPECT_EQ(XModemRxSetParam(rx, type, 5), -412);
}

// /dev/full opens normally but fails writes for lack of space. Stdio can hold 128 bytes in its
// buffer without an error, so the failure shows at this block only if the data is pushed out
// before the ACK is decided.
TEST_F(Receiver, BlockThatCannotBeWrittenIsNotAcknowledged) {
    std::FILE* full = std::fopen("/dev/full", "wb");
    if (!full) GTEST_SKIP() << "no /dev/full";
    std::fclose(file);
    Begin(full);
    line.TakeTx();
    Feed(DataBlock(1, Pattern(128)));
    EXPECT_EQ(line.TakeTx(), Repeat(kCAN, 6));  // no ACK: the sender stops too
    EXPECT_EQ(Status(), XMODEM_ERR_WRITE);
    EXPECT_EQ(rx.blocksReceived, 0);
}

// 100000 ms is beyond the default waits, so neither a time-out nor the queued EOT may stir an
// ended record; the byte stays unread for whoever uses the line next.
TEST_F(Receiver, TickDoesNothingOnceTheTransferEnded) {
    Feed({kEOT});
    line.TakeTx();
    line.Feed({kEOT});
    EXPECT_FALSE(Tick(100000));
    EXPECT_TRUE(line.TakeTx().empty());
    EXPECT_EQ(line.Unread(), 1u);
}

}  // namespace
}  // namespace dirir::test
