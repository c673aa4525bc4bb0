// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The sender's states driven byte by byte through its record.
#include <gtest/gtest.h>

#include "DIRir32.h"
#include "xmodem/xmodem_record_fixture.h"
#include "xmodem/xmodem_sender.h"

namespace dirir::test {
namespace {

// Runs one sender record over a fake line. There is no SetUp: a test calls Begin with its own data
// before anything else, and the sender then stays silent until a NAK asks for block 1. An ACK fed
// after that draws the next block or, behind the last one, the EOT, whose own ACK ends the
// transfer; TakeTx shows what was sent. The second Begin takes the block count as given, for a
// stream whose length is not known from data.
class Sender : public RecordFixture<XModemTxState> {
  protected:
    void Begin(const Bytes& data) { Begin(FileWith(data), XModemBlocksFor(data.size())); }
    void Begin(std::FILE* f, uint16_t blocks) {
        file = f;
        tx.line = &line;
        XModemTxBegin(tx, 5, file, blocks);
    }

    XModemTxState& tx = record;
};

// A started block counts as a whole one, so 129 bytes need 2, while an empty file needs none and
// goes straight to EOT.
TEST(SenderBlocks, BlocksInAFile) {
    const std::pair<int64_t, uint16_t> cases[] = {
        {0, 0},
        {1, 1},
        {128, 1},
        {129, 2},
        {130, 2},
        {256, 2},
        {65535LL * 128, 65535},
        {65536LL * 128, 0},  // kept to 16 bits
    };
    for (auto [length, blocks] : cases) EXPECT_EQ(XModemBlocksFor(length), blocks) << length;
}

TEST_F(Sender, EmptyFileIsAnsweredWithEotAtTheFirstNak) {
    Begin({});
    EXPECT_EQ(tx.blocksTotal, 0);
    EXPECT_TRUE(line.TakeTx().empty());  // the sender waits to be asked
    Feed({kNAK});
    EXPECT_EQ(line.TakeTx(), Bytes{kEOT});
    Feed({kACK});
    EXPECT_EQ(Status(), 0);
    EXPECT_EQ(tx.blocksSent, 0);
}

TEST_F(Sender, LastBlockIsFilledWith1A) {
    Bytes data = Pattern(129);
    Begin(data);
    EXPECT_EQ(tx.blocksTotal, 2);
    Feed({kNAK});
    EXPECT_EQ(line.TakeTx(), DataBlock(1, Bytes(data.begin(), data.begin() + 128)));
    Feed({kACK});
    Bytes second = line.TakeTx();
    EXPECT_EQ(second, DataBlock(2, {data[128]}));
    // Index 3 holds the one byte of data and the last index the checksum, so the fill is what lies
    // between: 132 - 4 - 1 = 127 bytes.
    EXPECT_EQ(Bytes(second.begin() + 4, second.end() - 1), Repeat(kFill, 127));
    Feed({kACK});
    EXPECT_EQ(line.TakeTx(), Bytes{kEOT});
    Feed({kACK});
    EXPECT_EQ(Status(), 0);
    EXPECT_EQ(tx.blocksSent, 2);
}

TEST_F(Sender, CrcRequestIsIgnoredUntilTheStartWaitRunsOut) {
    Begin(Pattern(10));
    line.Feed({kCrcRequest, kCrcRequest, kCrcRequest});
    // The requests are drained at 30000 ms and the wait still ends at 60000, so they do not
    // restart it.
    EXPECT_FALSE(Tick(30000));
    EXPECT_TRUE(line.TakeTx().empty());
    EXPECT_TRUE(Tick(30000));
    EXPECT_EQ(Status(), XMODEM_ERR_NO_START);
    EXPECT_TRUE(line.TakeTx().empty());  // no cancel burst
}

TEST_F(Sender, CrcRequestThenNakStartsTheTransfer) {
    Begin(Pattern(10));
    line.Feed({kCrcRequest, kNAK});
    Tick();
    EXPECT_EQ(line.TakeTx(), DataBlock(1, Pattern(10)));
}

// Ten resends of one block, whatever mix of NAKs and timeouts asks for
// them; the eleventh failure decides the code.
TEST_F(Sender, EleventhFailureOfABlockEndsWithItsCode) {
    struct Case {
        const char* what;
        bool timeouts;   // the first ten failures are timeouts, else NAKs
        bool lastIsNak;  // the eleventh
        int32_t status;
    };
    const Case cases[] = {
        {"eleven NAKs", false, true, XMODEM_ERR_REJECTED},
        {"ten NAKs then a timeout", false, false, XMODEM_ERR_NO_ANSWER},
        {"ten timeouts then a NAK", true, true, XMODEM_ERR_REJECTED},
        {"eleven timeouts", true, false, XMODEM_ERR_NO_ANSWER},
    };
    for (const Case& c : cases) {
        XModemTxState t;
        FakeLine l{FakeLine::Clock::kManual};
        t.line = &l;
        Bytes data = Pattern(200);
        std::FILE* f = FileWith(data);
        XModemTxBegin(t, 0, f, 2);
        l.Feed({kNAK});
        TickProcess(t);
        Bytes block = DataBlock(1, Bytes(data.begin(), data.begin() + 128));
        EXPECT_EQ(l.TakeTx(), block) << c.what;
        for (int i = 1; i <= 10; ++i) {
            if (c.timeouts)
                l.Advance(1000);
            else
                l.Feed({kNAK});
            TickProcess(t);
            EXPECT_EQ(l.TakeTx(), block) << c.what << " resend " << i;
            // Emptying the receive side keeps an old answer from being taken for the reply to the
            // resend. The count equals i because the first sending clears nothing.
            EXPECT_EQ(l.RxClears(), i) << c.what;  // both directions emptied first
        }
        if (c.lastIsNak)
            l.Feed({kNAK});
        else
            l.Advance(1000);
        EXPECT_TRUE(TickProcess(t)) << c.what;
        EXPECT_EQ(t.status.load(), c.status) << c.what;
        EXPECT_EQ(l.TakeTx(), Repeat(kCAN, 6)) << c.what;
        std::fclose(f);
    }
}

// Retries are counted per block. Without the reset at the ACK, the first NAK for block 2 would be
// the eleventh failure and end the transfer.
TEST_F(Sender, AckAfterTenFailuresGivesTheNextBlockTenRetriesAgain) {
    Bytes data = Pattern(256);
    Begin(data);
    Feed({kNAK});
    for (int i = 0; i < 10; ++i) Feed({kNAK});
    Feed({kACK});
    EXPECT_EQ(tx.retryCount, 0);
    line.TakeTx();
    for (int i = 0; i < 10; ++i) Feed({kNAK});
    EXPECT_EQ(Status(), 1);
    EXPECT_EQ(line.TakeTx().size(), 10u * 132);
    Feed({kACK});
    EXPECT_EQ(line.TakeTx(), Bytes{kEOT});
}

// The number on the wire wraps while the file position and blocksSent go on: block 256 has number
// 0 and the data from offset 255 * 128 = 32640.
TEST_F(Sender, Block256CarriesNumber0) {
    Bytes data = Pattern(257 * 128);
    Begin(data);
    Feed({kNAK});
    for (int i = 1; i <= 255; ++i) {
        Bytes block = line.TakeTx();
        ASSERT_EQ(block[1], i);
        Feed({kACK});
    }
    EXPECT_EQ(line.TakeTx(),
              DataBlock(0, Bytes(data.begin() + 255 * 128, data.begin() + 256 * 128)));
    Feed({kACK});
    EXPECT_EQ(line.TakeTx()[1], 1);
    EXPECT_EQ(tx.blocksSent, 256);
}

// One EOT and ten resends. EOT goes out once no block is left to be acknowledged, so a missing
// last ACK counts as success and not as XMODEM_ERR_NO_ANSWER.
TEST_F(Sender, UnansweredEotIsSentElevenTimesThenCompletes) {
    Begin({});
    Feed({kNAK});
    EXPECT_EQ(line.TakeTx(), Bytes{kEOT});
    for (int i = 1; i <= 10; ++i) {
        EXPECT_FALSE(Tick(999));
        EXPECT_TRUE(line.TakeTx().empty());
        EXPECT_FALSE(Tick(1));
        EXPECT_EQ(line.TakeTx(), Bytes{kEOT}) << "resend " << i;
    }
    EXPECT_TRUE(Tick(1000));
    EXPECT_EQ(Status(), 0);
    EXPECT_TRUE(line.TakeTx().empty());  // success: no cancel burst
}

// Garbage is ignored while a block's ACK is awaited, but after EOT even 'q' brings a resend and
// uses up one of the ten retries.
TEST_F(Sender, AnyOtherAnswerToEotResendsIt) {
    Begin({});
    Feed({kNAK});
    line.TakeTx();
    Feed({kNAK, 'q'});
    EXPECT_EQ(line.TakeTx(), (Bytes{kEOT, kEOT}));
    EXPECT_EQ(tx.retryCount, 2);
    Feed({kACK});
    EXPECT_EQ(Status(), 0);
}

TEST_F(Sender, GarbageWhileAnAnswerIsAwaitedIsIgnoredAndKeepsTheWait) {
    Begin(Pattern(300));
    line.Feed({kNAK});
    Tick();
    line.TakeTx();
    line.Feed({'?', kCrcRequest, 0xFF});
    // The garbage is drained at 900 ms; had it restarted the 1000 ms wait, the resend would come
    // at 1900 and not at 1000.
    EXPECT_FALSE(Tick(900));
    EXPECT_TRUE(line.TakeTx().empty());
    Tick(100);  // ackWait counted from the block, not from the garbage
    EXPECT_EQ(line.TakeTx().size(), 132u);
    EXPECT_EQ(tx.retryCount, 1);
}

TEST_F(Sender, CanCanFromTheReceiverCancelsInEveryState) {
    for (int acks = 0; acks <= 2; ++acks) {  // NakWait, AckWait, EotAckWait
        XModemTxState t;
        FakeLine l{FakeLine::Clock::kManual};
        t.line = &l;
        std::FILE* f = FileWith(Pattern(100));
        XModemTxBegin(t, 0, f, 1);
        if (acks > 0) Dispatch(t, XModemEvent::Byte, kNAK);
        if (acks > 1) Dispatch(t, XModemEvent::Byte, kACK);
        l.TakeTx();
        Dispatch(t, XModemEvent::Byte, kCAN);
        EXPECT_EQ(t.status.load(), 1);
        Dispatch(t, XModemEvent::Byte, kCAN);
        EXPECT_EQ(t.status.load(), XMODEM_ERR_CANCELLED) << acks;
        EXPECT_TRUE(l.TakeTx().empty() || acks == 2);  // EotAckWait resent EOT for the first
        std::fclose(f);
    }
}

TEST_F(Sender, SingleCanThenAckIsAnOrdinaryAck) {
    Begin(Pattern(300));
    Feed({kNAK});
    line.TakeTx();
    Feed({kCAN, kACK});
    EXPECT_EQ(tx.blocksSent, 1);
    EXPECT_EQ(line.TakeTx()[1], 2);
}

TEST_F(Sender, FileThatCannotBeReadIsNotReportedAsSent) {
    std::FILE* dir = std::fopen(".", "rb");  // opens, but every read fails
    if (!dir) GTEST_SKIP() << "directories cannot be opened as streams here";
    // The count of 1 is given by hand so that the sender tries to read. A failed read yields no
    // bytes, just as the end of a file does; filling the block with kFill would pass the error off
    // as data.
    Begin(dir, 1);
    Feed({kNAK});
    EXPECT_EQ(Status(), XMODEM_ERR_FILE);
    EXPECT_EQ(line.TakeTx(), Repeat(kCAN, 6));
}

// Bytes behind the end in the same drain cannot turn a failure into a
// success, nor make the sender go on after its cancel burst.
TEST_F(Sender, BytesAfterTheEndChangeNothing) {
    Begin(Pattern(300));
    Feed({kNAK});
    line.TakeTx();
    Feed(Repeat(kNAK, 10));  // each resend empties the line first
    // The eleventh failure and four ACKs wait in one drain; taken as answers, the ACKs would cover
    // the file's three blocks and the EOT.
    line.Feed({kNAK, kACK, kACK, kACK, kACK});
    EXPECT_TRUE(Tick());
    EXPECT_EQ(Status(), XMODEM_ERR_REJECTED);
    Bytes sent = line.TakeTx();
    EXPECT_EQ(Bytes(sent.end() - 6, sent.end()), Repeat(kCAN, 6));
    EXPECT_EQ(sent.size(), 10u * 132 + 6);
    EXPECT_EQ(tx.blocksSent, 0);
}

TEST_F(Sender, CancelledSenderIgnoresALaterAck) {
    Begin(Pattern(300));
    Feed({kNAK});
    line.TakeTx();
    // The ACKs are queued behind the cancel, so the same drain has to discard them; one taken
    // would raise blocksSent and send block 2.
    line.Feed({kCAN, kCAN, kACK, kACK});
    EXPECT_TRUE(Tick());
    EXPECT_EQ(Status(), XMODEM_ERR_CANCELLED);
    EXPECT_TRUE(line.TakeTx().empty());
    EXPECT_EQ(tx.blocksSent, 0);
}

TEST_F(Sender, ParametersAreOneToThree) {
    Begin({});
    EXPECT_EQ(XModemTxSetParam(tx, XMODEM_TX_ACK_WAIT, 5000), 0);
    EXPECT_EQ(tx.ackWait, 5000);
    // A type outside the range is refused with -412, zero and negative numbers included.
    for (int32_t type : {0, 4, 8, -3}) EXPECT_EQ(XModemTxSetParam(tx, type, 1), -412);
}

}  // namespace
}  // namespace dirir::test
