// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// End to end: the library's master over a pty to the simulated terminals.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "DIRir32.h"
#include "fake_master.h"
#include "transfer/transfer_table.h"
#include "temporaries.h"
#include "terminal_net.h"

namespace dirir {
namespace {

using test::Bytes;
using test::Pattern;
using test::ReadFileBytes;
using test::TemporariesOf;
using test::TempPath;
using test::WriteFileBytes;

// Runs the public transfer calls against simulated terminals over a pseudo-terminal and compares
// the file at the receiving end with the one sent. Send and Fetch hide the difference between the
// forms: a blocking call returns the final code itself, a started one is followed through the
// status until it ends. Contents reach the terminals either by a transfer or directly through
// SetFile, and faults set on one terminal make it late, silent or corrupt. After a failed or
// aborted reception, the terminal's queue and the library's buffer have to be cleared before the
// next transfer.
constexpr int32_t kPort = 21;

// Rounds the length up to whole blocks of 128, as a terminal stores them: 0 stays 0, 1 and 128
// give 128, and 129 gives 256.
Bytes WithFiller(Bytes file) {
    file.resize((file.size() + 127) / 128 * 128, 0x1A);
    return file;
}

class SimTransfer : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(net_.StartPty());
        ASSERT_EQ(ComSetDevice(kPort, net_.SlavePath().c_str()), 0);
        ASSERT_EQ(QVnetmOpen(kPort, 115200, 4096, 4096, 1, 3), 0);
    }
    void TearDown() override {
        // Looked at before the port is closed, so the check sees what the transfer itself left
        // behind.
        EXPECT_FALSE(TransferFileIsOpen(TransferAt(kPort)->file)) << "the PC file is always closed";
        QVnetmClose(kPort);
        ComSetDevice(kPort, "");
        net_.Stop();
    }
    static NetmTransferInfo WaitForEnd() { return test::WaitForTransferEnd(kPort, 60000); }
    // Sends file as the terminal's file number (0: its program).
    int32_t Send(int terminal, uint32_t number, const Bytes& file, bool started,
                 const char* display = nullptr) {
        const std::string path = TempPath("send_" + std::to_string(number) + ".bin");
        WriteFileBytes(path, file);
        // The display text is used only by the started form; the blocking call has no argument for
        // it.
        if (!started) return QVnetmTxFile(nullptr, kPort, terminal, path.c_str(), number);
        // A start that fails leaves nothing running, so its code is returned without waiting for
        // an end.
        if (int32_t rc = QVnetmTxFileStart(kPort, terminal, path.c_str(), number, display); rc != 0)
            return rc;
        return WaitForEnd().result;
    }
    // Counterpart of Send: path names the PC file to be written, and the code returned is the
    // final one in both forms.
    int32_t Fetch(int terminal, uint32_t number, const std::string& path, bool started) {
        if (!started) return QVnetmRxFile(nullptr, kPort, terminal, path.c_str(), number);
        if (int32_t rc = QVnetmRxFileStart(kPort, terminal, path.c_str(), number, nullptr); rc != 0)
            return rc;
        return WaitForEnd().result;
    }
    // Terminals 1 to 4 exist; the test of an absent terminal relies on 9 not being among them.
    sim::TerminalNetwork net_{4};
};

TEST_F(SimTransfer, SmallFilesBothWaysInBothForms) {
    for (bool started : {false, true}) {
        // Sizes around the block boundary: no data block at all, one partial block, exactly one
        // full block, and one byte into a second.
        for (size_t size : {0u, 1u, 128u, 129u}) {
            SCOPED_TRACE(std::to_string(size) + (started ? " started" : " blocking"));
            const Bytes file = Pattern(size, uint8_t(size));
            // The offset keeps the number away from 0, which would mean the terminal's program
            // instead of a file.
            const uint32_t number = uint32_t(size + 2);
            ASSERT_EQ(Send(1, number, file, started), 0);
            EXPECT_EQ(net_.File(1, int(number)), WithFiller(file));

            net_.SetFile(2, int(number), file);
            const std::string target = TempPath("fetch.bin");
            ASSERT_EQ(Fetch(2, number, target, started), 0);
            // No filler here: the terminal holds the file at its exact length and serves the last
            // block short.
            EXPECT_EQ(ReadFileBytes(target), file);
        }
    }
}

TEST_F(SimTransfer, TwentyThousandBytesToTheTerminal) {
    const Bytes file = Pattern(20000, 3);
    ASSERT_EQ(Send(3, 9, file, false), 0);
    EXPECT_EQ(net_.File(3, 9), WithFiller(file));
    // 20000 / 128 is 156.25, so the last 32 bytes need a block of their own.
    EXPECT_EQ(net_.Counters(3).blocksStored, 157u);
}

TEST_F(SimTransfer, TwentyThousandBytesFromTheTerminal) {
    const Bytes file = Pattern(20000, 4);
    net_.SetFile(4, 11, file);
    const std::string target = TempPath("big.bin");
    ASSERT_EQ(Fetch(4, 11, target, false), 0);
    EXPECT_EQ(ReadFileBytes(target), file);
}

TEST_F(SimTransfer, ProgramBothWays) {
    // 700 bytes fill five blocks and part of a sixth, so the stored program has 768 bytes, 68 of
    // them filler.
    const Bytes program = Pattern(700, 8);
    const std::string source = TempPath("prog.bin");
    WriteFileBytes(source, program);
    ASSERT_EQ(QVnetmTxProg(nullptr, kPort, 1, source.c_str()), 0);
    EXPECT_EQ(net_.Program(1), WithFiller(program));
    ASSERT_EQ(QVnetmTxProgStart(kPort, 2, source.c_str(), "Novo programa"), 0);
    EXPECT_EQ(WaitForEnd().result, 0);
    EXPECT_EQ(net_.Program(2), WithFiller(program));
    EXPECT_EQ(net_.State(2).display, "Novo programa");

    const std::string target = TempPath("prog_back.bin");
    ASSERT_EQ(QVnetmRxProg(nullptr, kPort, 1, target.c_str()), 0);
    // The program comes back with its filler, because the terminal stored whole blocks and does
    // not know the original length.
    EXPECT_EQ(ReadFileBytes(target), WithFiller(program));
    ASSERT_EQ(QVnetmRxProgStart(kPort, 2, target.c_str(), nullptr), 0);
    EXPECT_EQ(WaitForEnd().result, 0);
    EXPECT_EQ(ReadFileBytes(target), WithFiller(program));
}

TEST_F(SimTransfer, TerminalObeysTheStartedOpeningCommand) {
    // An older file under the same number shows that the transfer replaces it; its 50 bytes must
    // not survive.
    net_.SetFile(1, 5, Pattern(50));
    ASSERT_EQ(Send(1, 5, Pattern(300), true, "ABC"), 0);
    std::vector<std::string> commands;
    for (const sim::TerminalCommand& c : net_.Commands(1)) commands.push_back(c.text);
    // The commands as the terminal took them from one opening message: close and delete the old
    // file, clear the display, show the text, then receive.
    const std::vector<std::string> expected = {"CLOSE 5", "KILL 5", "CLD", "DISP \"ABC\"",
                                               "RXFILE 5"};
    EXPECT_EQ(commands, expected);
    EXPECT_EQ(net_.State(1).display, "ABC");
    EXPECT_EQ(net_.File(1, 5), WithFiller(Pattern(300)));
}

TEST_F(SimTransfer, AbortedStartedReceptionThenABlockingOneRunsNormally) {
    const Bytes file = Pattern(128 * 30, 5);
    net_.SetFile(2, 3, file);
    // Blocks follow each other as fast as the line goes: a terminal that
    // takes its time keeps the transfer running until the abort comes.
    sim::TerminalFaults slow;
    slow.lateMs = 10;
    net_.SetFaults(2, slow);
    const std::string target = TempPath("aborted.bin");
    // Old contents under the target name, so the test can tell a file left alone from one that was
    // emptied or partly written.
    WriteFileBytes(target, Pattern(10, 1));
    ASSERT_EQ(QVnetmRxFileStart(kPort, 2, target.c_str(), 3, nullptr), 0);
    NetmTransferInfo info{};
    // Waits until two blocks are in, so that the abort hits a reception in progress; the active
    // flag ends the loop if the transfer stops earlier.
    while (QVnetmTransferStatus(kPort, &info) == 0 && info.active && info.blocksDone < 2)
        SleepMs(5);
    // The call is named for sending a program, yet it stops a file reception: an abort applies to
    // the port's started transfer, whatever its kind.
    EXPECT_EQ(QVnetmTxProgAbort(kPort), 0);
    info = WaitForEnd();
    EXPECT_EQ(info.result, NETM_TRANSFER_ABORTED);
    EXPECT_EQ(ReadFileBytes(target), Pattern(10, 1)) << "an aborted reception keeps nothing";
    EXPECT_TRUE(TemporariesOf(target).empty());
    // The terminal still serves the rest of the old file: clear it away.
    net_.ClearQueue(2);
    // Cleared after the terminal's queue; an old block left in this buffer could be read as the
    // first block of the next reception.
    QVnetmRxBufClear(kPort);
    net_.SetFaults(2, sim::TerminalFaults{});

    const Bytes other = Pattern(200, 6);
    net_.SetFile(2, 4, other);
    ASSERT_EQ(Fetch(2, 4, target, false), 0);
    EXPECT_EQ(ReadFileBytes(target), other);
}

TEST_F(SimTransfer, SilentTerminalEndsWithTheLinkCodeAndTheFileClosed) {
    sim::TerminalFaults silent;
    silent.silent = true;
    net_.SetFaults(1, silent);
    QVnetmSetTimeout(kPort, 1, 200);  // short acknowledgement wait
    const std::string target = TempPath("silent.bin");
    WriteFileBytes(target, Pattern(99));
    EXPECT_EQ(QVnetmRxFile(nullptr, kPort, 1, target.c_str(), 2), -120);
    EXPECT_EQ(ReadFileBytes(target), Pattern(99)) << "the PC file outlives a failed opening";
    // The opening command is sent within the start call, so its failure is returned here and there
    // is no end to wait for.
    EXPECT_EQ(QVnetmRxFileStart(kPort, 1, target.c_str(), 2, nullptr), -120);
    EXPECT_EQ(ReadFileBytes(target), Pattern(99));
    EXPECT_TRUE(TemporariesOf(target).empty());
    EXPECT_EQ(QVnetmTransferStatus(kPort, nullptr), NETM_TRANSFER_ARGUMENT);
}

TEST_F(SimTransfer, ReceptionFromATerminalThatIsNotThereLeavesThePcFile) {
    QVnetmSetTimeout(kPort, 1, 200);
    const std::string target = TempPath("absent.bin");
    for (bool started : {false, true}) {
        WriteFileBytes(target, Pattern(321, 4));
        // With no terminal 9 to answer, the opening goes unacknowledged and both forms return the
        // link's code.
        EXPECT_EQ(Fetch(9, 2, target, started), -120);
        EXPECT_EQ(ReadFileBytes(target), Pattern(321, 4));
        EXPECT_TRUE(TemporariesOf(target).empty());
    }
    // The same name then takes a reception that succeeds.
    net_.SetFile(2, 2, Pattern(300, 7));
    ASSERT_EQ(Fetch(2, 2, target, true), 0);
    EXPECT_EQ(ReadFileBytes(target), Pattern(300, 7));
    EXPECT_TRUE(TemporariesOf(target).empty());
}

// Faults on the line: a transfer completes correctly or ends with a code of
// the link or of the transfer, and the PC file is closed either way.
const std::set<int32_t> kLineCodes = {-111, -112, -113, -114, -120, -123, -205};

// One parameter of the fault suite: the name becomes part of the test name, and the faults are
// given to the terminal before each transfer.
struct FaultCase {
    const char* name;
    sim::TerminalFaults faults;
};

// Found by the test framework when it prints a parameter, which then appears by name instead of as
// raw bytes.
void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

// Takes a plain function pointer, so the lambdas passed in must not capture anything.
FaultCase MakeFault(const char* name, void (*set)(sim::TerminalFaults&)) {
    FaultCase c{name, {}};
    set(c.faults);
    return c;
}

class SimTransferFaults : public SimTransfer, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(SimTransferFaults, CompletesOrEndsWithItsCode) {
    QVnetmSetTimeout(kPort, 1, 300);
    QVnetmSetTimeout(kPort, 2, 300);
    QVnetmSetTimeout(kPort, 3, 300);
    // 138 bytes make two blocks, the second with 10 bytes of data.
    const Bytes file = Pattern(128 + 10, 7);
    uint32_t number = 20;
    for (bool started : {false, true}) {
        SCOPED_TRACE(started ? "started" : "blocking");
        // Each form gets a file number of its own, 21 and then 22, so the second pass cannot
        // succeed on a file stored by the first.
        ++number;
        net_.SetFaults(3, GetParam().faults);
        const int32_t tx = Send(3, number, file, started);
        if (tx == 0)
            EXPECT_EQ(net_.File(3, int(number)), WithFiller(file));
        else
            EXPECT_TRUE(kLineCodes.count(tx)) << tx;
        EXPECT_FALSE(TransferFileIsOpen(TransferAt(kPort)->file));

        // Set again so that the reception starts with the full fault counts, whatever the
        // transmission has used up.
        net_.SetFaults(3, GetParam().faults);
        net_.SetFile(3, int(number), file);
        const std::string target = TempPath("faulty.bin");
        const int32_t rx = Fetch(3, number, target, started);
        if (rx == 0)
            EXPECT_EQ(ReadFileBytes(target), file);
        else
            EXPECT_TRUE(kLineCodes.count(rx)) << rx;
        EXPECT_FALSE(TransferFileIsOpen(TransferAt(kPort)->file));
        // Faults go off first, then the queue and the buffer are emptied, so the next pass starts
        // without leftovers.
        net_.SetFaults(3, {});
        net_.ClearQueue(3);
        QVnetmRxBufClear(kPort);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, SimTransferFaults,
    ::testing::Values(MakeFault("DroppedAcks", [](sim::TerminalFaults& f) { f.dropAcks = 2; }),
                      MakeFault("HeaderCrc",
                                [](sim::TerminalFaults& f) { f.corruptHeaderCrc = 2; }),
                      MakeFault("DataCrc", [](sim::TerminalFaults& f) { f.corruptDataCrc = 2; }),
                      MakeFault("Noise", [](sim::TerminalFaults& f) { f.noiseBefore = 3; }),
                      MakeFault("Truncated", [](sim::TerminalFaults& f) { f.truncateAnswer = 1; }),
                      MakeFault("AllCorrupt",
                                [](sim::TerminalFaults& f) {
                                    f.corruptDataCrc = -1;
                                    f.dropAcks = -1;
                                })),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// A terminal that falls silent half-way: the transmission ends with the
// link's code and no end block, the reception leaves the PC file as it was.
TEST_F(SimTransfer, TerminalFallingSilentMidTransfer) {
    QVnetmSetTimeout(kPort, 1, 200);
    QVnetmSetTimeout(kPort, 3, 200);
    sim::TerminalFaults silent;
    silent.silent = true;
    // Blocks follow each other as fast as the line goes: terminals that take
    // their time keep each transfer running until the silence comes.
    sim::TerminalFaults slow;
    slow.lateMs = 10;
    net_.SetFaults(1, slow);
    net_.SetFaults(2, slow);
    const Bytes file = Pattern(128 * 40, 9);
    const std::string source = TempPath("long.bin");
    WriteFileBytes(source, file);
    ASSERT_EQ(QVnetmTxFileStart(kPort, 1, source.c_str(), 6, nullptr), 0);
    NetmTransferInfo info{};
    // Three blocks must be through before the terminal falls silent; otherwise the failure could
    // fall in the opening, which is a different case.
    while (QVnetmTransferStatus(kPort, &info) == 0 && info.active && info.blocksDone < 3)
        SleepMs(2);
    net_.SetFaults(1, silent);
    info = WaitForEnd();
    EXPECT_EQ(info.result, -120);
    // Fewer than the 40 blocks of the file shows that the silence came before the transfer was
    // over.
    EXPECT_LT(info.blocksDone, 40);
    // The terminal still has file 6 open for receiving, which an end block would have closed.
    EXPECT_EQ(net_.State(1).receivingFile, 6) << "no end block reached the terminal";
    net_.SetFaults(1, {});

    net_.SetFile(2, 6, file);
    const std::string target = TempPath("cut.bin");
    WriteFileBytes(target, Pattern(64, 2));
    ASSERT_EQ(QVnetmRxFileStart(kPort, 2, target.c_str(), 6, nullptr), 0);
    while (QVnetmTransferStatus(kPort, &info) == 0 && info.active && info.blocksDone < 3)
        SleepMs(2);
    net_.SetFaults(2, silent);
    info = WaitForEnd();
    // The reception fails with a different code from the transmission above, -112 against -120,
    // and both are passed through unchanged.
    EXPECT_EQ(info.result, -112);
    EXPECT_GT(info.blocksDone, 0);
    // Blocks had already arrived, yet the target still holds its old 64 bytes and no temporary
    // file remains.
    EXPECT_EQ(ReadFileBytes(target), Pattern(64, 2));
    EXPECT_TRUE(TemporariesOf(target).empty());
}

}  // namespace
}  // namespace dirir
