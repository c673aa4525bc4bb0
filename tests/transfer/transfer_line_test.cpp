// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Transfers through the test line, with bytes lost and changed on the way
// both ways: each transfer completes correctly or ends with its documented
// code, and the PC file is closed either way.
#include <gtest/gtest.h>

#include <set>

#include "DIRir32.h"
#include "fake_master.h"
#include "transfer/transfer_table.h"
#include "terminal_net.h"
#include "test_line.h"

namespace dirir {
namespace {

using test::Bytes;
using test::Pattern;
using test::ReadFileBytes;
using test::TempPath;
using test::WriteFileBytes;

// Runs file transfers both ways between the library and simulated terminals while a relay between
// them drops and alters bytes. The fixture puts the line between the two ends, opens the port, and
// then makes both directions noisy. Each round sends one file and fetches another, accepts either
// exact contents or a code from kDocumented, and drains what is left on the line before the next
// round. The same test runs for the blocking and for the started calls, chosen by the parameter.
constexpr int32_t kPort = 22;
// Success is not in the set: 0 is handled apart, together with the check of the contents.
const std::set<int32_t> kDocumented = {-111, -112, -113, -114, -120, -123, -205};

class NoisyLineTransfer : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(line_.Ok());
        ASSERT_TRUE(net_.StartFd(line_.PeerSide().MasterFd()));
        ASSERT_EQ(ComSetDevice(kPort, line_.LibrarySide().SlavePath().c_str()), 0);
        ASSERT_EQ(QVnetmOpen(kPort, 115200, 4096, 4096, 1, 3), 0);
        // Short values for the three timeouts keep a lost byte from holding up a round for long.
        for (int which = 1; which <= 3; ++which) QVnetmSetTimeout(kPort, which, 250);
        sim::LineProfile noisy;
        noisy.dropRate = 0.001;
        noisy.corruptRate = 0.001;
        // Noise is switched on only after the port is open, so the setup itself runs over an
        // undisturbed line.
        line_.Line().SetProfile(sim::kToPeer, noisy);
        line_.Line().SetProfile(sim::kToLibrary, noisy);
    }
    void TearDown() override {
        QVnetmClose(kPort);
        ComSetDevice(kPort, "");
        net_.Stop();
    }
    // Bytes lost or changed so far, both ways.
    uint64_t LineFaults() {
        uint64_t n = 0;
        for (sim::LineDirection dir : {sim::kToPeer, sim::kToLibrary}) {
            const sim::RelayCounters c = line_.Line().Counters(dir);
            n += c.dropped + c.corrupted;
        }
        return n;
    }
    // A nonzero code means that nothing is left running, so it is passed on without waiting. For a
    // started transfer, 0 only means that it began, and the outcome is read from the status at its
    // end.
    int32_t Finish(int32_t started) {
        if (started != 0) return started;
        return test::WaitForTransferEnd(kPort, 20000).result;
    }
    sim::PtyLine line_{7};
    sim::TerminalNetwork net_{2};
};

TEST_P(NoisyLineTransfer, CompletesOrEndsWithItsCode) {
    const bool started = GetParam();
    int completed = 0;
    for (uint32_t round = 1; round <= 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // 168 bytes make one full block and one of 40 bytes. The round number seeds the contents,
        // so a file left from an earlier round does not match.
        const Bytes file = Pattern(128 + 40, uint8_t(round));
        const std::string source = TempPath("noisy_source.bin");
        WriteFileBytes(source, file);
        const int32_t tx =
            Finish(started ? QVnetmTxFileStart(kPort, 1, source.c_str(), round, nullptr)
                           : QVnetmTxFile(nullptr, kPort, 1, source.c_str(), round));
        EXPECT_FALSE(TransferFileIsOpen(TransferAt(kPort)->file));
        if (tx == 0) {
            Bytes stored = file;
            // The terminal stores whole blocks of 128, so 168 bytes arrive as 256, with 88 bytes
            // of filler.
            stored.resize(256, 0x1A);
            EXPECT_EQ(net_.File(1, int(round)), stored);
            ++completed;
        } else {
            EXPECT_TRUE(kDocumented.count(tx)) << tx;
        }

        net_.SetFile(2, int(round), file);
        const std::string target = TempPath("noisy_target.bin");
        const int32_t rx =
            Finish(started ? QVnetmRxFileStart(kPort, 2, target.c_str(), round, nullptr)
                           : QVnetmRxFile(nullptr, kPort, 2, target.c_str(), round));
        EXPECT_FALSE(TransferFileIsOpen(TransferAt(kPort)->file));
        if (rx == 0) {
            // In this direction the length is kept: the terminal was given 168 bytes and exactly
            // those must arrive.
            EXPECT_EQ(ReadFileBytes(target), file);
            ++completed;
        } else {
            EXPECT_TRUE(kDocumented.count(rx)) << rx;
            // What came before the failure is the start of the file.
            const Bytes got = ReadFileBytes(target);
            // An empty file passes as a start of length 0. The min keeps the iterator inside file
            // when more bytes arrived than were sent, and the comparison then fails on length.
            EXPECT_EQ(got,
                      Bytes(file.begin(), file.begin() + long(std::min(got.size(), file.size()))));
        }
        // Leftovers of a failed transfer must not end the next one.
        line_.Line().WaitIdle(1000);
        // The order matters: first the line falls idle, then the terminal's queue is emptied, and
        // last the library's buffer, so a late answer cannot refill what was just cleared.
        net_.ClearQueue(2);
        QVnetmRxBufClear(kPort);
    }
    // The number of completed transfers is reported but not required, because a documented failure
    // is also a correct outcome.
    RecordProperty("completed", completed);
    RecordProperty("line_faults", int(LineFaults()));
    EXPECT_GT(LineFaults(), 0u) << "the line changed nothing: the test proves nothing";
    std::printf("%d of 8 transfers completed, %llu bytes lost or changed\n", completed,
                static_cast<unsigned long long>(LineFaults()));
}

INSTANTIATE_TEST_SUITE_P(Forms, NoisyLineTransfer, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Started") : std::string("Blocking");
                         });

}  // namespace
}  // namespace dirir
