// Transfers through the test line, with bytes lost and changed on the way
// both ways: each transfer completes correctly or ends with its documented
// code, and the PC file is closed either way.
#include <gtest/gtest.h>

#include <set>

#include "DIRir32.h"
#include "fake_master.h"
#include "netm/transfer_table.h"
#include "noisy_line.h"
#include "terminal_net.h"

namespace dirir {
namespace {

using test::Bytes;
using test::Pattern;
using test::ReadFileBytes;
using test::TempPath;
using test::WriteFileBytes;

constexpr int32_t kPort = 22;
const std::set<int32_t> kDocumented = {-111, -112, -113, -114, -120, -123, -205};

class NoisyLineTransfer : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ASSERT_TRUE(line_.Ok());
        ASSERT_TRUE(net_.StartFd(line_.PeerFd()));
        ASSERT_EQ(ComSetDevice(kPort, line_.LibraryDevice().c_str()), 0);
        ASSERT_EQ(QVnetmOpen(kPort, 115200, 4096, 4096, 1, 3), 0);
        for (int which = 1; which <= 3; ++which) QVnetmSetTimeout(kPort, which, 250);
        line_.SetNoise(0.001, 0.001);
    }
    void TearDown() override {
        QVnetmClose(kPort);
        ComSetDevice(kPort, "");
        net_.Stop();
    }
    int32_t Finish(int32_t started) {
        if (started != 0) return started;
        NetmTransferInfo info{};
        for (int i = 0; i < 20000; ++i) {
            QVnetmTransferStatus(kPort, &info);
            if (!info.active) break;
            SleepMs(5);
        }
        return info.result;
    }
    test::NoisyLine line_{7};
    sim::TerminalNetwork net_{2};
};

TEST_P(NoisyLineTransfer, CompletesOrEndsWithItsCode) {
    const bool started = GetParam();
    int completed = 0;
    for (uint32_t round = 1; round <= 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const Bytes file = Pattern(128 + 40, uint8_t(round));
        const std::string source = TempPath("noisy_source.bin");
        WriteFileBytes(source, file);
        const int32_t tx =
            Finish(started ? QVnetmTxFileStart(kPort, 1, source.c_str(), round, nullptr)
                           : QVnetmTxFile(nullptr, kPort, 1, source.c_str(), round));
        EXPECT_FALSE(TransferFileIsOpen(TransferAt(kPort)->file));
        if (tx == 0) {
            Bytes stored = file;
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
            EXPECT_EQ(ReadFileBytes(target), file);
            ++completed;
        } else {
            EXPECT_TRUE(kDocumented.count(rx)) << rx;
            // What came before the failure is the start of the file.
            const Bytes got = ReadFileBytes(target);
            EXPECT_EQ(got, Bytes(file.begin(), file.begin() + long(std::min(got.size(), file.size()))));
        }
        // Leftovers of a failed transfer must not end the next one.
        line_.WaitIdle(1000);
        net_.ClearQueue(2);
        QVnetmRxBufClear(kPort);
    }
    RecordProperty("completed", completed);
    RecordProperty("line_faults", int(line_.Faults()));
    EXPECT_GT(line_.Faults(), 0u) << "the line changed nothing: the test proves nothing";
    std::printf("%d of 8 transfers completed, %llu bytes lost or changed\n", completed,
                static_cast<unsigned long long>(line_.Faults()));
}

INSTANTIATE_TEST_SUITE_P(Forms, NoisyLineTransfer, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Started") : std::string("Blocking");
                         });

}  // namespace
}  // namespace dirir
