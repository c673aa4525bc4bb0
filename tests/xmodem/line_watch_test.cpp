// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// A running transfer takes its bytes as they arrive (its line watch), not
// only at the beat; its time-outs still count beats of elapsed time.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "DIRir32.h"
#include "common/tick_timer.h"
#include "xmodem/xmodem_blocks.h"
#include "xmodem/xmodem_line_watch.h"
#include "xmodem/xmodem_transfer.h"
#include "xmodem/xmodem_receiver.h"
#include "xmodem/xmodem_sender.h"

namespace dirir::test {
namespace {

constexpr int kPatientMs = 30000;

// A fake line shared with the watch's thread. Its clock never moves and no
// beat runs, so whatever is answered is answered by the bytes alone.
class WatchedLine final : public FakeLine {
  public:
    WatchedLine() : FakeLine(Clock::kManual) { SetNow(1000); }
    int WaitsStarted() { return static_cast<int>(Waits()); }
    // Until the watch sleeps on the line.
    bool Waiting() { return UntilWaiting(kPatientMs); }
    // Until the watch has taken every byte fed and is done with them.
    bool Taken() {
        if (!UntilRead(kPatientMs)) return false;
        LockGuard tick(TickLock());  // a pass that took them has ended
        return true;
    }
    // What has been sent once at least n bytes have.
    Bytes SentOnce(size_t n) { return WrittenOnce(n, kPatientMs); }
};

// A receiver on the line, begun with its watch as a file start does.
void BeginWatched(XModemRxState& rx, WatchedLine& line, int32_t port) {
    LockGuard tick(TickLock());
    rx.line = &line;
    XModemRxBegin(rx, port, ScratchFile());
    StartWatch(rx);
}

TEST(XModemLineWatch, BlockIsAnsweredAsSoonAsItsLastByteHasArrived) {
    WatchedLine line;
    XModemRxState rx;
    BeginWatched(rx, line, 7);
    Bytes block = DataBlock(1, Pattern(128));
    line.Feed(Bytes(block.begin(), block.end() - 1));
    ASSERT_TRUE(line.Taken());
    EXPECT_EQ(line.SentOnce(1), Bytes{kNAK});  // nothing yet for a block not whole
    line.Feed({block.back()});
    EXPECT_EQ(line.SentOnce(2), (Bytes{kNAK, kACK}));
    line.Feed({kEOT});
    EXPECT_EQ(line.SentOnce(3), (Bytes{kNAK, kACK, kACK}));
    EXPECT_TRUE(LineWatchEnded(rx, kPatientMs));  // the end stopped it
    EXPECT_EQ(rx.status.load(), XMODEM_OK);
    EXPECT_EQ(rx.blocksReceived.load(), 1);
    EXPECT_EQ(rx.file, nullptr);  // and closed the file
}

// Once the end shows, the host may close its port: the watch is out of its
// wait on the line by then, and never waits there again.
TEST(XModemLineWatch, AnEndedTransferLeavesTheLineAlone) {
    WatchedLine line;
    XModemRxState rx;
    BeginWatched(rx, line, 10);
    ASSERT_TRUE(line.Waiting());
    {
        LockGuard tick(TickLock());
        EXPECT_EQ(AbortTransfer(rx), XMODEM_OK);
        EXPECT_EQ(line.WaitsInProgress(), 0);
    }
    int waits = line.WaitsStarted();
    EXPECT_TRUE(LineWatchEnded(rx, kPatientMs));
    EXPECT_EQ(line.WaitsStarted(), waits);
    EXPECT_EQ(rx.status.load(), XMODEM_ERR_ABORTED);
}

TEST(XModemLineWatch, NextBlockGoesOutAsSoonAsTheAckHasArrived) {
    WatchedLine line;
    XModemTxState tx;
    tx.line = &line;
    Bytes data = Pattern(200);
    {
        LockGuard tick(TickLock());
        XModemTxBegin(tx, 8, FileWith(data), 2);
        StartWatch(tx);
    }
    Bytes first = DataBlock(1, Bytes(data.begin(), data.begin() + 128));
    Bytes second = DataBlock(2, Bytes(data.begin() + 128, data.end()));
    line.Feed({kNAK});
    EXPECT_EQ(line.SentOnce(132), first);
    line.Feed({kACK});
    EXPECT_EQ(line.SentOnce(264), Cat({first, second}));
    line.Feed({kACK});
    EXPECT_EQ(line.SentOnce(265), Cat({first, second, {kEOT}}));
    line.Feed({kACK});
    ASSERT_TRUE(line.Taken());
    EXPECT_EQ(tx.status.load(), XMODEM_OK);
    EXPECT_EQ(tx.blocksSent.load(), 2);
    EXPECT_TRUE(LineWatchEnded(tx, kPatientMs));
    EXPECT_EQ(tx.file, nullptr);
}

// When the watch takes the bytes and when the beat comes, over the fake clock.
struct Step {
    uint32_t at;  // ms after the block went out
    bool beat;    // a beat (TickProcess); else a pass of the watch with a stray byte
};

TEST(XModemLineWatch, TimeoutsCountBeatsOfElapsedTimeWhateverTheWakeUps) {
    auto every = [](uint32_t step, uint32_t until, bool beat) {
        std::vector<Step> s;
        for (uint32_t t = step; t < until; t += step) s.push_back({t, beat});
        return s;
    };
    std::vector<Step> busy = every(3, 1100, false);
    for (Step s : every(50, 1100, true)) busy.push_back(s);
    std::stable_sort(busy.begin(), busy.end(), [](Step a, Step b) { return a.at < b.at; });
    const std::pair<const char*, std::vector<Step>> patterns[] = {
        {"beats only", every(50, 1100, true)},
        {"beats and stray bytes every 3 ms", busy},
        {"late beats", {{20, true}, {480, true}, {990, true}, {1040, true}}},
        {"passes at the time, then the beat", {{999, false}, {1000, false}, {1000, true}}},
        {"irregular beats", {{37, true}, {999, true}, {1001, true}, {1002, true}}},
    };
    for (const auto& [name, steps] : patterns) {
        FakeLine line{FakeLine::Clock::kManual};
        XModemTxState tx;
        tx.line = &line;
        std::FILE* f = FileWith(Pattern(100));
        XModemTxBegin(tx, 3, f, 1);
        line.Feed({kNAK});
        DrainBytes(tx);  // the watch takes the NAK: the block goes out, ackWait armed
        Bytes block = line.TakeTx();
        ASSERT_EQ(block.size(), 132u) << name;
        const uint32_t sentAt = line.Now();
        bool resent = false;
        for (Step s : steps) {
            line.SetNow(sentAt + s.at);
            if (s.beat) {
                TickProcess(tx);
            } else {
                line.Feed({0x55});  // ignored while the answer is awaited
                DrainBytes(tx);
            }
            // Only the first beat with ackWait (1000 ms) passed sends again.
            bool expected = s.beat && s.at >= 1000 && !resent;
            EXPECT_EQ(line.TakeTx(), expected ? block : Bytes{}) << name << " at " << s.at;
            resent = resent || expected;
        }
        EXPECT_EQ(tx.retryCount, 1) << name;
        std::fclose(f);
    }
}

}  // namespace
}  // namespace dirir::test
