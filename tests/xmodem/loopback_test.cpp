// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Our sender's record against our receiver's record, tick by tick over two
// fake lines, with a simulated clock: every file size that matters, clean
// and with bytes corrupted or lost on the way to the receiver.
#include <gtest/gtest.h>

#include "DIRir32.h"
#include "xmodem/xmodem_blocks.h"
#include "xmodem/xmodem_receiver.h"
#include "xmodem/xmodem_sender.h"

namespace dirir::test {
namespace {

struct Noise {
    int corruptEvery;  // every n-th byte to the receiver is flipped (0: never)
    int dropEvery;     // every n-th byte to the receiver is lost (0: never)
};

struct Outcome {
    int32_t txStatus, rxStatus;
    Bytes received;
    int ticks;
    uint16_t blocksSent, blocksReceived;
};

Outcome Transfer(const Bytes& data, Noise noise, int maxTicks = 20000) {
    XModemTxState tx;
    XModemRxState rx;
    FakeLine toRx{FakeLine::Clock::kManual},
        toTx{FakeLine::Clock::kManual};  // toRx is the receiver's line, toTx the sender's
    tx.line = &toTx;
    rx.line = &toRx;
    std::FILE* in = FileWith(data);
    std::FILE* out = ScratchFile();
    XModemTxBegin(tx, 1, in, XModemBlocksFor(data.size()));
    XModemRxBegin(rx, 2, out);
    long n = 0;
    int ticks = 0;
    while ((tx.status.load() == 1 || rx.status.load() == 1) && ticks < maxTicks) {
        for (uint8_t b : toTx.TakeTx()) {
            ++n;
            if (noise.dropEvery && n % noise.dropEvery == 0) continue;
            if (noise.corruptEvery && n % noise.corruptEvery == 0) b ^= 0x5A;
            toRx.Feed({b});
        }
        toTx.Feed(toRx.TakeTx());
        TickProcess(rx);
        TickProcess(tx);
        toRx.Advance(50);
        toTx.Advance(50);
        ++ticks;
    }
    Outcome o{tx.status.load(),     rx.status.load(),        ReadAll(out), ticks,
              tx.blocksSent.load(), rx.blocksReceived.load()};
    std::fclose(in);
    std::fclose(out);
    return o;
}

Bytes Padded(Bytes data) {
    while (data.size() % 128) data.push_back(kFill);
    return data;
}

TEST(Loopback, FilesArriveWholeAndPadded) {
    for (size_t size : {size_t(0), size_t(1), size_t(127), size_t(128), size_t(129), size_t(130),
                        size_t(1000), size_t(256 * 128 + 5)}) {
        Bytes data = Pattern(size, uint32_t(size) + 7);
        Outcome o = Transfer(data, {0, 0});
        EXPECT_EQ(o.txStatus, 0) << size;
        EXPECT_EQ(o.rxStatus, 0) << size;
        EXPECT_EQ(o.received, Padded(data)) << size;
        EXPECT_EQ(o.blocksSent, XModemBlocksFor(size)) << size;
        EXPECT_EQ(o.blocksReceived, XModemBlocksFor(size)) << size;
    }
}

TEST(Loopback, OneBlockPerTickAtMost) {
    Outcome o = Transfer(Pattern(100 * 128), {0, 0});
    EXPECT_EQ(o.rxStatus, 0);
    EXPECT_GE(o.ticks, 100);
}

TEST(Loopback, NoisyLineToTheReceiverStillDeliversTheFile) {
    const Noise cases[] = {{997, 0}, {0, 1201}, {701, 1499}, {150, 0}};
    for (Noise noise : cases) {
        Bytes data = Pattern(40 * 128 + 33, noise.corruptEvery + noise.dropEvery);
        Outcome o = Transfer(data, noise);
        EXPECT_EQ(o.txStatus, 0) << noise.corruptEvery << "/" << noise.dropEvery;
        EXPECT_EQ(o.rxStatus, 0) << noise.corruptEvery << "/" << noise.dropEvery;
        EXPECT_EQ(o.received, Padded(data)) << noise.corruptEvery << "/" << noise.dropEvery;
    }
}

}  // namespace
}  // namespace dirir::test
