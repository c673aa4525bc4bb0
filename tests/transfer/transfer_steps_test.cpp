// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Every transfer driven step by step against the scripted master.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "DIRir32.h"
#include "common/tick_timer.h"
#include "fake_master.h"
#include "guarded_text.h"
#include "transfer/transfer_command.h"
#include "transfer/transfer_dialog.h"
#include "transfer/transfer_table.h"
#include "temporaries.h"

namespace dirir {
namespace {

using test::Answer;
using test::Bytes;
using test::FakeMaster;
using test::Pattern;
using test::ReadFileBytes;
using test::ServedBlocks;
using test::TemporariesOf;
using test::TempPath;
using test::WriteFileBytes;

// Drives each kind of transfer against a scripted master that records what is sent and answers
// polls from a list, so the exact messages and their order can be checked. Blocking calls run to
// their end within the call. Started ones advance only when the test ticks the fake, which
// RunToEnd does until the slot is freed. Tests call Install again to begin a new script and an
// empty log, and TearDown checks that file, slot and beat were given back. The last fixture uses
// the real beat, where timing and other threads matter.
constexpr int32_t kPort = 5;
constexpr int32_t kTerminal = 7;

// The bytes of the text without a closing zero, which is also how a command goes on the line.
Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Builds one expected message: the marker byte, up to 128 bytes of file from position at, and
// filler up to 129 bytes in all. For 300 bytes and at = 256 that is 44 bytes of data and 84 of
// filler. The position must not lie beyond the end of the file, or the subtraction would wrap.
Bytes DataBlock(int marker, const Bytes& file, size_t at) {
    Bytes m = {uint8_t(marker)};
    const size_t n = std::min<size_t>(128, file.size() - at);
    m.insert(m.end(), file.begin() + long(at), file.begin() + long(at + n));
    m.resize(129, kTransferFiller);
    return m;
}

// What a transmission of file must put on the line after its opening command.
std::vector<Bytes> ExpectedBlocks(const Bytes& file) {
    std::vector<Bytes> out;
    // The first block carries marker 0 and later ones marker 1. An empty file skips the loop and
    // leaves only the end block.
    for (size_t at = 0; at < file.size(); at += 128) out.push_back(DataBlock(at ? 1 : 0, file, at));
    // The end block is the marker 2 alone, with neither data nor filler.
    out.push_back({2});
    return out;
}

// A dialog handler that logs texts and can press a key at a chosen moment; it is passed as the
// context, so it must live as long as transfers report to it.
struct DialogLog {
    std::vector<std::string> texts;  // "control=text"
    int inputsUntilPress = -1;       // press on this INPUT event (0 = the first)
    int32_t press = QVNETM_DIALOG_PRESS_ABORT;
    int created = 0, destroyed = 0;
    static int32_t DIRIR_API Handle(void* context, const QVnetmDialogEvent* e) {
        auto* log = static_cast<DialogLog*>(context);
        switch (e->kind) {
            case QVNETM_DIALOG_CREATED:
                ++log->created;
                break;
            case QVNETM_DIALOG_DESTROYED:
                ++log->destroyed;
                break;
            case QVNETM_DIALOG_TEXT:
                log->texts.push_back(std::to_string(e->control) + "=" + e->text);
                break;
            case QVNETM_DIALOG_INPUT:
                // Tested before it is counted down: a start value of 2 lets two questions pass and
                // presses on the third. After the press the counter is negative and does not press
                // again; the default of -1 does not press at all.
                if (log->inputsUntilPress-- == 0) return log->press;
                break;
        }
        return QVNETM_DIALOG_NO_INPUT;
    }
};

class TransferSteps : public ::testing::Test {
  protected:
    // The fake master goes in first; the record is then cleared, because the transfer table keeps
    // its contents from one test to the next.
    void SetUp() override {
        fake().Install();
        Reset(kPort);
    }
    void TearDown() override {
        // Injected faults are switched off before anything else, so the cleanup below cannot run
        // into them.
        fault::FailTransferReadAfter(-1);
        fault::FailTransferCloseAfter(-1);
        QVnetmSetDialogHandler(nullptr, nullptr);
        // These checks have to come before Reset, which closes the file and would hide one left
        // open, and before the fake is removed, since they read its counters.
        EXPECT_FALSE(TransferFileIsOpen(record().file)) << "the PC file is always closed";
        EXPECT_EQ(fake().useCount, 0) << "the beat is given back";
        EXPECT_EQ(fake().callback, nullptr) << "the slot is given back";
        Reset(kPort);
        FakeMaster::Remove();
    }
    // Closes a file that may still be open and sets the record back to idle, so the status of an
    // earlier transfer cannot be taken for a new one.
    static void Reset(int32_t port) {
        NetmTransfer& t = *TransferAt(port);
        TransferFileClose(t.file);
        t.active = 0;
        t.abortRequest = 0;
        t.kind = 0;
        t.terminal = 0;
        t.result = 0;
        t.totalBlocks = 0;
        t.blocksDone = 0;
    }
    static FakeMaster& fake() { return FakeMaster::Get(); }
    static NetmTransfer& record() { return *TransferAt(kPort); }
    static NetmTransferInfo Status() {
        NetmTransferInfo info{};
        // A nonfatal check, because the fatal macros cannot be used in a function that returns a
        // value.
        EXPECT_EQ(QVnetmTransferStatus(kPort, &info), 0);
        return info;
    }
    // A file to send, written afresh.
    static std::string Source(const Bytes& contents, const std::string& name = "source.bin") {
        const std::string path = TempPath(name);
        WriteFileBytes(path, contents);
        return path;
    }
    // Runs a started transfer to its end; its final status.
    NetmTransferInfo RunToEnd() {
        // The transfer must still be running here; one that ended within its start call fails this
        // check.
        EXPECT_EQ(Status().active, 1);
        // The test itself does the ticking, so the steps run on its own thread and in a fixed
        // order.
        fake().TickUntilFreed();
        const NetmTransferInfo info = Status();
        EXPECT_EQ(info.active, 0);
        return info;
    }
};

TEST_F(TransferSteps, EmptyFileSendsOnlyTheEndBlock) {
    const std::string path = Source({});
    DialogLog log;
    QVnetmSetDialogHandler(&DialogLog::Handle, &log);
    // Only the address matters: it serves as the window handle that the fake sees being disabled
    // and enabled.
    int window = 0;
    EXPECT_EQ(QVnetmTxFile(&window, kPort, kTerminal, path.c_str(), 5), 0);
    // The commands of the opening travel in one message, each ended by a carriage return.
    const std::vector<Bytes> expected = {Text("CLOSE 5\rKILL 5\rRXFILE 5\r"), {2}};
    EXPECT_EQ(fake().Messages(), expected);
    // The title comes first, then the terminal number in 1003, the total of blocks in 1004 and the
    // blocks done in 1002.
    EXPECT_EQ(log.texts, (std::vector<std::string>{"0=Transmiss\xE3o de Arquivo", "1003=7",
                                                   "1004=0", "1002=0"}));
    EXPECT_EQ(log.created, 1);
    EXPECT_EQ(log.destroyed, 1);
    // The caller's window is disabled for the length of the transfer and enabled again afterwards.
    const std::vector<std::pair<void*, bool>> window_calls = {{&window, false}, {&window, true}};
    EXPECT_EQ(fake().windowCalls, window_calls);

    // Starts a fresh log, so the messages compared below belong to the started form alone.
    fake().Install();
    EXPECT_EQ(QVnetmTxFileStart(kPort, kTerminal, path.c_str(), 5, nullptr), 0);
    NetmTransferInfo info = RunToEnd();
    // The started form opens differently: a space stands before KILL and CLD, and CLD is sent even
    // without a display text.
    EXPECT_EQ(fake().Messages(),
              (std::vector<Bytes>{Text("CLOSE 5\r KILL 5\r CLD\rRXFILE 5\r"), {2}}));
    EXPECT_EQ(info.result, 0);
    EXPECT_EQ(info.totalBlocks, 0);
    EXPECT_EQ(info.blocksDone, 0);
}

TEST_F(TransferSteps, ThreeHundredBytesGoAsThreeBlocksAndTheEndBlock) {
    const Bytes file = Pattern(300);
    const std::string path = Source(file);
    DialogLog log;
    QVnetmSetDialogHandler(&DialogLog::Handle, &log);
    EXPECT_EQ(QVnetmTxFile(nullptr, kPort, kTerminal, path.c_str(), 9), 0);
    std::vector<Bytes> expected = {Text("CLOSE 9\rKILL 9\rRXFILE 9\r")};
    for (const Bytes& b : ExpectedBlocks(file)) expected.push_back(b);
    ASSERT_EQ(fake().Messages(), expected);
    // Block 3 carries bytes 256..299 and 84 filler bytes.
    EXPECT_EQ(expected[3][0], 1);
    // Index 0 is the marker, so byte 256 of the file stands at 1 and byte 299 at 44; filler begins
    // at 45.
    EXPECT_EQ(expected[3][44], file[299]);
    EXPECT_EQ(expected[3][45], kTransferFiller);
    // The count of blocks done is shown as 0 before the first block and again after each one.
    EXPECT_EQ(log.texts,
              (std::vector<std::string>{"0=Transmiss\xE3o de Arquivo", "1003=7", "1004=3", "1002=0",
                                        "1002=1", "1002=2", "1002=3"}));

    fake().Install();
    EXPECT_EQ(QVnetmTxFileStart(kPort, kTerminal, path.c_str(), 9, "ABC"), 0);
    // The total is known as soon as the start returns, before any block has gone: 300 bytes
    // rounded up to blocks of 128.
    EXPECT_EQ(Status().totalBlocks, 3);
    EXPECT_EQ(Status().kind, NETM_TRANSFER_FILE_TO_TERMINAL);
    EXPECT_EQ(Status().terminal, kTerminal);
    // The tick callback is handed the port index, which is how a step finds its transfer record.
    EXPECT_EQ(fake().callbackArgument, kPort);
    const NetmTransferInfo info = RunToEnd();
    // Only the opening differs between the two forms; the blocks expected after it stay as they
    // are.
    expected[0] = Text("CLOSE 9\r KILL 9\r CLD\rDISP \"ABC\"\rRXFILE 9\r");
    EXPECT_EQ(fake().Messages(), expected);
    EXPECT_EQ(info.result, 0);
    EXPECT_EQ(info.blocksDone, 3);
    // The status carries the number of blocks done in three fields, which have to agree at the
    // end.
    EXPECT_EQ(info.blocksDone2, 3);
    EXPECT_EQ(info.blocksDone3, 3);
}

TEST_F(TransferSteps, StartedFileTransmissionOpensWith41Bytes) {
    const std::string path = Source(Pattern(10));
    EXPECT_EQ(QVnetmTxFileStart(kPort, kTerminal, path.c_str(), 5, "ABC"), 0);
    ASSERT_EQ(fake().sent.size(), 1u);
    EXPECT_EQ(fake().sent[0].terminal, kTerminal);
    // 8 for CLOSE, 8 for KILL with its space, 5 for CLD with its space, 11 for DISP and 9 for
    // RXFILE, carriage returns included.
    EXPECT_EQ(fake().sent[0].data.size(), 41u);
    EXPECT_EQ(fake().sent[0].data, Text("CLOSE 5\r KILL 5\r CLD\rDISP \"ABC\"\rRXFILE 5\r"));
    // Run to the end so that TearDown finds the file, the slot and the beat given back.
    RunToEnd();
}

TEST_F(TransferSteps, FileNumberZeroIsTheProgram) {
    const std::string source = Source(Pattern(5));
    const std::string target = TempPath("prog.bin");
    DialogLog log;
    QVnetmSetDialogHandler(&DialogLog::Handle, &log);
    // Each pair of entries has to open alike: the file call with number 0 and the program call. No
    // CLOSE or KILL appears, as there is no numbered file to replace.
    struct Case {
        std::function<int32_t()> run;
        std::string opening;
        int32_t kind;  // -1 for the blocking forms
        const char* title;
    } cases[] = {
        {[&] { return QVnetmTxFile(nullptr, kPort, kTerminal, source.c_str(), 0); }, "RXPROG\r", -1,
         "0=Transmiss\xE3o de Programa"},
        {[&] { return QVnetmTxProg(nullptr, kPort, kTerminal, source.c_str()); }, "RXPROG\r", -1,
         "0=Transmiss\xE3o de Programa"},
        {[&] { return QVnetmRxFile(nullptr, kPort, kTerminal, target.c_str(), 0); }, "TXPROG\r", -1,
         "0=Recep\xE7\xE3o de Programa"},
        {[&] { return QVnetmRxProg(nullptr, kPort, kTerminal, target.c_str()); }, "TXPROG\r", -1,
         "0=Recep\xE7\xE3o de Programa"},
        {[&] { return QVnetmTxFileStart(kPort, kTerminal, source.c_str(), 0, nullptr); },
         "CLD\rRXPROG\r", NETM_TRANSFER_PROG_TO_TERMINAL, nullptr},
        {[&] { return QVnetmTxProgStart(kPort, kTerminal, source.c_str(), nullptr); },
         "CLD\rRXPROG\r", NETM_TRANSFER_PROG_TO_TERMINAL, nullptr},
        {[&] { return QVnetmRxFileStart(kPort, kTerminal, target.c_str(), 0, "P"); },
         "CLD\rDISP \"P\"\rTXPROG\r", NETM_TRANSFER_PROG_FROM_TERMINAL, nullptr},
        {[&] { return QVnetmRxProgStart(kPort, kTerminal, target.c_str(), "P"); },
         "CLD\rDISP \"P\"\rTXPROG\r", NETM_TRANSFER_PROG_FROM_TERMINAL, nullptr},
    };
    for (const Case& c : cases) {
        fake().Install();
        // Queued for all cases to keep the loop simple; the transmissions have no need of these
        // answers.
        for (const Bytes& b : ServedBlocks(kTerminal, Pattern(5))) fake().pollAnswers.push_back(b);
        log.texts.clear();
        ASSERT_EQ(c.run(), 0) << c.opening;
        ASSERT_FALSE(fake().sent.empty());
        EXPECT_EQ(fake().sent[0].data, Text(c.opening));
        // Only started forms leave a kind in the status. A blocking form is recognised by the
        // title of its dialog instead.
        if (c.kind >= 0) {
            EXPECT_EQ(Status().kind, c.kind) << c.opening;
            EXPECT_EQ(RunToEnd().result, 0);
        } else {
            ASSERT_FALSE(log.texts.empty());
            EXPECT_EQ(log.texts[0], c.title);
        }
    }
}

TEST_F(TransferSteps, SecondStartAndIdleAbortGive208) {
    const std::string path = Source(Pattern(1000));
    // With no started transfer on the port there is nothing to abort, and the same code is
    // returned as for a second start.
    EXPECT_EQ(QVnetmTxFileAbort(kPort), NETM_TRANSFER_BUSY);
    ASSERT_EQ(QVnetmTxFileStart(kPort, kTerminal, path.c_str(), 2, nullptr), 0);
    // Remembered so that the refused calls below can be shown to have put nothing on the line.
    const size_t sent = fake().sent.size();
    const std::string other = TempPath("other.bin");
    EXPECT_EQ(QVnetmRxFileStart(kPort, kTerminal, other.c_str(), 3, nullptr), NETM_TRANSFER_BUSY);
    EXPECT_EQ(QVnetmTxProgStart(kPort, kTerminal, path.c_str(), nullptr), NETM_TRANSFER_BUSY);
    EXPECT_EQ(QVnetmTxFile(nullptr, kPort, kTerminal, path.c_str(), 2), NETM_TRANSFER_BUSY);
    EXPECT_EQ(QVnetmRxProg(nullptr, kPort, kTerminal, other.c_str()), NETM_TRANSFER_BUSY);
    EXPECT_EQ(fake().sent.size(), sent) << "nothing sent";
    EXPECT_FALSE(std::filesystem::exists(other)) << "nothing created";
    // The one slot claimed belongs to the running transfer; the refused starts did not take
    // another.
    EXPECT_EQ(fake().claims, 1);
    // An abort meant for file reception stops a transmission too, since the request is kept for
    // the port and not for the kind.
    EXPECT_EQ(QVnetmRxFileAbort(kPort), 0);
    EXPECT_EQ(RunToEnd().result, NETM_TRANSFER_ABORTED);
    EXPECT_EQ(QVnetmRxProgAbort(kPort), NETM_TRANSFER_BUSY);
}

TEST_F(TransferSteps, AnyAbortStopsARunningStartedReception) {
    const std::string target = TempPath("rx.bin");
    const Bytes old = Pattern(77, 3);
    WriteFileBytes(target, old);
    const Bytes file = Pattern(1000);
    for (const Bytes& b : ServedBlocks(kTerminal, file)) fake().pollAnswers.push_back(b);
    ASSERT_EQ(QVnetmRxFileStart(kPort, kTerminal, target.c_str(), 4, nullptr), 0);
    // The first tick only polls. Each later one takes the waiting answer and polls again, so four
    // ticks give three blocks.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(fake().Tick());
    EXPECT_EQ(Status().blocksDone, 3);
    // An aborted reception sends nothing more, so this number must still hold at the end.
    const size_t sent = fake().sent.size();
    EXPECT_EQ(QVnetmTxProgAbort(kPort), 0);
    EXPECT_EQ(Status().active, 1) << "noticed at the next step";
    const NetmTransferInfo info = RunToEnd();
    EXPECT_EQ(info.result, NETM_TRANSFER_ABORTED);
    EXPECT_EQ(info.kind, NETM_TRANSFER_FILE_FROM_TERMINAL);
    EXPECT_EQ(fake().sent.size(), sent) << "the terminal is simply polled no longer";
    EXPECT_EQ(ReadFileBytes(target), old) << "an aborted reception leaves the PC file alone";
    EXPECT_TRUE(TemporariesOf(target).empty());
}

TEST_F(TransferSteps, AbortedStartedReceptionLeavesNoAnswerForTheNextOne) {
    const Bytes old = Pattern(1000, 1);
    for (const Bytes& b : ServedBlocks(kTerminal, old)) fake().pollAnswers.push_back(b);
    const std::string target = TempPath("rx.bin");
    ASSERT_EQ(QVnetmRxFileStart(kPort, kTerminal, target.c_str(), 4, nullptr), 0);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(fake().Tick());
    ASSERT_EQ(fake().receiveBuffer.size(), 1u) << "the answer to the last poll waits";
    ASSERT_EQ(QVnetmRxFileAbort(kPort), 0);
    EXPECT_EQ(RunToEnd().result, NETM_TRANSFER_ABORTED);
    // The answer that was still waiting is thrown away with the abort; otherwise the next
    // reception would take an old block for its first.
    EXPECT_TRUE(fake().receiveBuffer.empty());

    // The terminal starts afresh on the new opening command.
    fake().pollAnswers.clear();
    const Bytes file = Pattern(300, 2);
    for (const Bytes& b : ServedBlocks(kTerminal, file)) fake().pollAnswers.push_back(b);
    // The same number and target as before: the new reception must contain only the 300 new bytes.
    ASSERT_EQ(QVnetmRxFileStart(kPort, kTerminal, target.c_str(), 4, nullptr), 0);
    EXPECT_EQ(RunToEnd().result, 0);
    EXPECT_EQ(ReadFileBytes(target), file);

    // Aborted before its first poll, a reception takes nothing away.
    const Bytes foreign = Answer(kTerminal + 1, 0, Pattern(5));
    ASSERT_EQ(QVnetmRxFileStart(kPort, kTerminal, target.c_str(), 4, nullptr), 0);
    fake().receiveBuffer.push_back(foreign);
    ASSERT_EQ(QVnetmRxFileAbort(kPort), 0);
    EXPECT_EQ(RunToEnd().result, NETM_TRANSFER_ABORTED);
    ASSERT_EQ(fake().receiveBuffer.size(), 1u);
    fake().receiveBuffer.clear();
}

TEST_F(TransferSteps, BlockingReceptionAfterAnAbortedTransferRunsNormally) {
    const std::string path = Source(Pattern(1000));
    ASSERT_EQ(QVnetmTxFileStart(kPort, kTerminal, path.c_str(), 2, nullptr), 0);
    ASSERT_EQ(QVnetmTxFileAbort(kPort), 0);
    // The abort request is still set when the next transfer begins.
    record().abortRequest = 1;
    fake().TickUntilFreed();
    // Set once more after the end, so the next transfer certainly begins with a stale request in
    // the record.
    record().abortRequest = 1;
    ASSERT_EQ(Status().result, NETM_TRANSFER_ABORTED);

    const Bytes file = Pattern(300, 9);
    for (const Bytes& b : ServedBlocks(kTerminal, file)) fake().pollAnswers.push_back(b);
    const std::string target = TempPath("after_abort.bin");
    // The blocking reception has to drop the stale request when it begins; if it kept it, it would
    // end as aborted at once.
    EXPECT_EQ(QVnetmRxFile(nullptr, kPort, kTerminal, target.c_str(), 6), 0);
    EXPECT_EQ(ReadFileBytes(target), file);
    EXPECT_EQ(record().abortRequest.load(), 0);
}

TEST_F(TransferSteps, EscOrButtonInTheDialogAborts) {
    const Bytes file = Pattern(1000);
    const std::string path = Source(file);
    for (int32_t press : {QVNETM_DIALOG_PRESS_ESC, QVNETM_DIALOG_PRESS_ABORT}) {
        // Transmission: pressed before the third block, the end block follows.
        fake().Install();
        DialogLog log;
        // The dialog is asked before each block, so two questions pass, two blocks go out, and the
        // third question brings the press.
        log.inputsUntilPress = 2;
        log.press = press;
        QVnetmSetDialogHandler(&DialogLog::Handle, &log);
        EXPECT_EQ(QVnetmTxFile(nullptr, kPort, kTerminal, path.c_str(), 1), NETM_TRANSFER_ABORTED);
        auto blocks = ExpectedBlocks(file);
        // An aborted transmission still sends the end block, so the terminal does not stay waiting
        // for more data.
        const std::vector<Bytes> expected = {
            Text("CLOSE 1\rKILL 1\rRXFILE 1\r"), blocks[0], blocks[1], {2}};
        EXPECT_EQ(fake().Messages(), expected);
        EXPECT_EQ(log.destroyed, 1);

        // Reception: pressed before the second poll, nothing more is polled.
        fake().Install();
        for (const Bytes& b : ServedBlocks(kTerminal, file)) fake().pollAnswers.push_back(b);
        // Counters and texts of the transmission are dropped, so the reception is judged by its
        // own events.
        log = DialogLog{};
        // One question passes and one poll is made; the press comes with the second question.
        log.inputsUntilPress = 1;
        log.press = press;
        QVnetmSetDialogHandler(&DialogLog::Handle, &log);
        const std::string target = TempPath("esc.bin");
        // Removed beforehand, so the check below shows that the aborted reception did not create
        // the file.
        std::filesystem::remove(target);
        EXPECT_EQ(QVnetmRxFile(nullptr, kPort, kTerminal, target.c_str(), 1),
                  NETM_TRANSFER_ABORTED);
        EXPECT_EQ(fake().Polls(), 1);
        EXPECT_FALSE(std::filesystem::exists(target)) << "nothing is made of an aborted reception";
        EXPECT_TRUE(TemporariesOf(target).empty());
        EXPECT_EQ(record().abortRequest.load(), 0);
    }
}

TEST_F(TransferSteps, ProtocolErrorsEndAReceptionWith205) {
    // An answer is two digits of the terminal number, the marker and the data, so a full block has
    // 131 bytes. The cases break this in turn: wrong digits, an unknown marker, 129 bytes of data
    // for 132 in all, and no marker.
    const Bytes ok = Answer(kTerminal, 0, Pattern(128));
    struct Case {
        const char* what;
        std::vector<Bytes> answers;
    } cases[] = {
        {"another terminal's digits", {ok, Answer(kTerminal + 1, 1, Pattern(128))}},
        {"marker 3", {ok, Answer(kTerminal, 3, Pattern(10))}},
        {"marker 3 first", {Answer(kTerminal, 3, Pattern(10))}},
        {"132 bytes", {ok, Answer(kTerminal, 1, Pattern(129))}},
        {"digits only", {Bytes{'0', '7'}}},
    };
    const Bytes old = Pattern(200, 5);
    for (const Case& c : cases) {
        for (bool started : {false, true}) {
            fake().Install();
            for (const Bytes& b : c.answers) fake().pollAnswers.push_back(b);
            const std::string target = TempPath("proto.bin");
            // Written anew for each run, so a target damaged by one case cannot affect the next.
            WriteFileBytes(target, old);
            if (started) {
                ASSERT_EQ(QVnetmRxFileStart(kPort, kTerminal, target.c_str(), 8, nullptr), 0);
                EXPECT_EQ(RunToEnd().result, NETM_TRANSFER_PROTOCOL) << c.what;
            } else {
                EXPECT_EQ(QVnetmRxFile(nullptr, kPort, kTerminal, target.c_str(), 8),
                          NETM_TRANSFER_PROTOCOL)
                    << c.what;
            }
            EXPECT_EQ(ReadFileBytes(target), old) << c.what;
            EXPECT_TRUE(TemporariesOf(target).empty()) << c.what;
        }
    }
}

TEST_F(TransferSteps, ReceptionThatFailsAtTheOpeningLeavesAnExistingFileAlone) {
    const std::string target = TempPath("existing.bin");
    for (bool started : {false, true}) {
        for (int32_t code : {-109, -120, -123, -105}) {
            fake().Install();
            WriteFileBytes(target, Pattern(500));
            fake().waitResult = [code](size_t) { return code; };
            // Two of the codes come from handing over the request and two from waiting for its
            // end, so the fake is set to fail at the matching point.
            if (code == -109 || code == -105) {
                fake().waitResult = nullptr;
                fake().submitResult = [code](size_t) { return code; };
            }
            const int32_t rc = started
                                   ? QVnetmRxFileStart(kPort, kTerminal, target.c_str(), 3, nullptr)
                                   : QVnetmRxFile(nullptr, kPort, kTerminal, target.c_str(), 3);
            // In the started form too the code is the return value, since the opening is completed
            // before the start returns.
            EXPECT_EQ(rc, code);
            EXPECT_EQ(ReadFileBytes(target), Pattern(500));
            EXPECT_TRUE(TemporariesOf(target).empty());
            EXPECT_EQ(Status().active, 0);
            // A failed opening must come before the claim of a tick slot, so there is none to give
            // back.
            EXPECT_EQ(fake().claims, 0);
        }
    }
}

TEST_F(TransferSteps, BlockingReceptionGivesUpAfter10EmptyPollsStartedAfter11) {
    const std::string target = TempPath("quiet.bin");
    // No answers are scripted, so each poll comes back empty.
    EXPECT_EQ(QVnetmRxFile(nullptr, kPort, kTerminal, target.c_str(), 2), NETM_TRANSFER_PROTOCOL);
    EXPECT_EQ(fake().Polls(), 10);

    // Nine empty polls, then a block: the count starts again.
    fake().Install();
    for (int i = 0; i < 9; ++i) fake().pollAnswers.push_back({});
    fake().pollAnswers.push_back(Answer(kTerminal, 0, Pattern(3)));
    EXPECT_EQ(QVnetmRxFile(nullptr, kPort, kTerminal, target.c_str(), 2), NETM_TRANSFER_PROTOCOL);
    // 9 empty polls, 1 with a block and 10 more empty ones. Without the fresh start of the count
    // it would have ended after 11.
    EXPECT_EQ(fake().Polls(), 20);
    // A block was stored on the way, but without an end block the file is not put in place.
    EXPECT_FALSE(std::filesystem::exists(target)) << "the block received is not kept";

    fake().Install();
    ASSERT_EQ(QVnetmRxFileStart(kPort, kTerminal, target.c_str(), 2, nullptr), 0);
    EXPECT_EQ(RunToEnd().result, NETM_TRANSFER_PROTOCOL);
    // The started form allows one more empty poll than the blocking one.
    EXPECT_EQ(fake().Polls(), 11);
}

TEST_F(TransferSteps, ReceivedFileIsWhatTheTerminalServed) {
    // Short blocks and an end block that carries data, which is ignored.
    const Bytes file = Pattern(20000);
    for (bool started : {false, true}) {
        fake().Install();
        // With 100 bytes in each block, 20000 bytes make 200 blocks, so a reception must take the
        // length from the answer and not assume 128.
        for (const Bytes& b : ServedBlocks(kTerminal, file, 100)) fake().pollAnswers.push_back(b);
        // Replaces the last answer, the end block, by one with data behind its marker; those bytes
        // must not reach the file.
        fake().pollAnswers.back() = Answer(kTerminal, 2, Text("ignored"));
        const std::string target = TempPath("served.bin");
        if (started) {
            ASSERT_EQ(QVnetmRxFileStart(kPort, kTerminal, target.c_str(), 12, nullptr), 0);
            const NetmTransferInfo info = RunToEnd();
            EXPECT_EQ(info.result, 0);
            EXPECT_EQ(info.blocksDone, 200);
            EXPECT_EQ(info.totalBlocks, 0) << "a reception leaves it";
        } else {
            EXPECT_EQ(QVnetmRxFile(nullptr, kPort, kTerminal, target.c_str(), 12), 0);
        }
        EXPECT_EQ(ReadFileBytes(target), file);
        // 200 data blocks and the end block, each fetched by one poll.
        EXPECT_EQ(fake().Polls(), 201);
    }
}

TEST_F(TransferSteps, LineFailuresPassThroughAndLeaveNoEndBlock) {
    const Bytes file = Pattern(1000);
    const std::string path = Source(file);
    for (bool started : {false, true}) {
        fake().Install();
        // Index 0 is the opening and 1 and 2 are the first two blocks, so the third block fails
        // and two count as done.
        fake().waitResult = [](size_t index) { return index == 3 ? -120 : 0; };
        if (started) {
            ASSERT_EQ(QVnetmTxFileStart(kPort, kTerminal, path.c_str(), 1, nullptr), 0);
            const NetmTransferInfo info = RunToEnd();
            EXPECT_EQ(info.result, -120);
            EXPECT_EQ(info.blocksDone, 2);
        } else {
            EXPECT_EQ(QVnetmTxFile(nullptr, kPort, kTerminal, path.c_str(), 1), -120);
        }
        // The opening and three blocks: the failed block was sent, and nothing follows it.
        EXPECT_EQ(fake().Messages().size(), 4u);
        // After a line failure no end block may go out, because it would make a cut file look
        // complete to the terminal.
        EXPECT_NE(fake().Messages().back(), Bytes{2});
    }
    for (bool started : {false, true}) {
        fake().Install();
        for (const Bytes& b : ServedBlocks(kTerminal, file)) fake().pollAnswers.push_back(b);
        // Here the requests after the opening are polls, so two polls go through and the third
        // fails.
        fake().waitResult = [](size_t index) { return index == 3 ? -114 : 0; };
        const std::string target = TempPath("failing.bin");
        WriteFileBytes(target, Pattern(40, 8));
        if (started) {
            ASSERT_EQ(QVnetmRxFileStart(kPort, kTerminal, target.c_str(), 1, nullptr), 0);
            EXPECT_EQ(RunToEnd().result, -114);
        } else {
            EXPECT_EQ(QVnetmRxFile(nullptr, kPort, kTerminal, target.c_str(), 1), -114);
        }
        EXPECT_EQ(ReadFileBytes(target), Pattern(40, 8)) << "the PC file is left as it was";
        EXPECT_TRUE(TemporariesOf(target).empty());
    }
}

TEST_F(TransferSteps, PcFileFailures) {
    // A name that nothing is written to; opening it for reading has to fail in both forms.
    const std::string missing = TempPath("does_not_exist.bin");
    EXPECT_EQ(QVnetmTxFile(nullptr, kPort, kTerminal, missing.c_str(), 1), NETM_TRANSFER_FILE);
    EXPECT_EQ(QVnetmTxProgStart(kPort, kTerminal, missing.c_str(), nullptr), NETM_TRANSFER_FILE);
    // A null name gives the same code as a file that cannot be opened.
    EXPECT_EQ(QVnetmTxProg(nullptr, kPort, kTerminal, nullptr), NETM_TRANSFER_FILE);
    EXPECT_EQ(QVnetmRxProgStart(kPort, kTerminal, nullptr, nullptr), NETM_TRANSFER_FILE);
    EXPECT_EQ(QVnetmRxFile(nullptr, kPort, kTerminal, TempPath("").c_str(), 1), NETM_TRANSFER_FILE)
        << "a directory";
    const std::string noDir = TempPath("no/such/dir.bin");
    EXPECT_EQ(QVnetmRxFileStart(kPort, kTerminal, noDir.c_str(), 1, nullptr), NETM_TRANSFER_FILE);
    // A name without an end is read no further than a file name can be long.
    test::GuardedText endless(8192, 'n');
    // The guarded text must exist before it is passed on, or the calls below would only repeat the
    // null case.
    ASSERT_NE(endless.get(), nullptr);
    EXPECT_EQ(QVnetmRxFile(nullptr, kPort, kTerminal, endless.get(), 1), NETM_TRANSFER_FILE);
    EXPECT_EQ(QVnetmTxFileStart(kPort, kTerminal, endless.get(), 1, nullptr), NETM_TRANSFER_FILE);
    // All of these fail on the PC side before the opening command, so the terminal hears nothing
    // of them.
    EXPECT_TRUE(fake().sent.empty());

    // A block the disk cannot take.
    const Bytes file = Pattern(300);
    for (bool started : {false, true}) {
        fake().Install();
        for (const Bytes& b : ServedBlocks(kTerminal, file)) fake().pollAnswers.push_back(b);
        if (started) {
            // Linux lets this device be opened but refuses each write for lack of space, so the
            // failure is one of writing and not of opening.
            ASSERT_EQ(QVnetmRxFileStart(kPort, kTerminal, "/dev/full", 1, nullptr), 0);
            EXPECT_EQ(RunToEnd().result, NETM_TRANSFER_WRITE);
        } else {
            EXPECT_EQ(QVnetmRxFile(nullptr, kPort, kTerminal, "/dev/full", 1), NETM_TRANSFER_WRITE);
        }
    }
    // A file that cannot be closed after the end block is not complete.
    for (bool started : {false, true}) {
        fake().Install();
        for (const Bytes& b : ServedBlocks(kTerminal, file)) fake().pollAnswers.push_back(b);
        // Lets 0 closes succeed, so the very next one fails: the close that follows the end block.
        fault::FailTransferCloseAfter(0);
        const std::string target = TempPath("unclosable.bin");
        WriteFileBytes(target, Pattern(9));
        if (started) {
            ASSERT_EQ(QVnetmRxFileStart(kPort, kTerminal, target.c_str(), 1, nullptr), 0);
            EXPECT_EQ(RunToEnd().result, NETM_TRANSFER_WRITE);
        } else {
            EXPECT_EQ(QVnetmRxFile(nullptr, kPort, kTerminal, target.c_str(), 1),
                      NETM_TRANSFER_WRITE);
        }
        // The old contents stay, because the target is replaced only when the new file is
        // complete.
        EXPECT_EQ(ReadFileBytes(target), Pattern(9));
        EXPECT_TRUE(TemporariesOf(target).empty());
        // Switched off within the loop, so that it cannot strike while the next pass sets up.
        fault::FailTransferCloseAfter(-1);
    }
    // A read error is not the end of the file: no end block, no success.
    const std::string path = Source(Pattern(1000));
    for (bool started : {false, true}) {
        fake().Install();
        // Two reads succeed and the third fails, which is why three messages are expected: the
        // opening and two blocks.
        fault::FailTransferReadAfter(2);
        if (started) {
            ASSERT_EQ(QVnetmTxFileStart(kPort, kTerminal, path.c_str(), 1, nullptr), 0);
            EXPECT_EQ(RunToEnd().result, NETM_TRANSFER_FILE);
        } else {
            EXPECT_EQ(QVnetmTxFile(nullptr, kPort, kTerminal, path.c_str(), 1), NETM_TRANSFER_FILE);
        }
        EXPECT_EQ(fake().Messages().size(), 3u);
        // Ending normally here would leave the terminal with a shortened file that looks complete.
        EXPECT_NE(fake().Messages().back(), Bytes{2});
        fault::FailTransferReadAfter(-1);
    }
}

TEST_F(TransferSteps, BadPortIndexIsRefusedBeforeTheTable) {
    NetmTransferInfo info{};
    const std::string path = Source(Pattern(3));
    // One below the first port, one above the last, and one far outside the table.
    for (int32_t port : {-1, 384, 100000}) {
        EXPECT_EQ(QVnetmTxProg(nullptr, port, 1, path.c_str()), -2);
        EXPECT_EQ(QVnetmTxFile(nullptr, port, 1, path.c_str(), 1), -2);
        // The existing source file serves as the target here, so its contents at the end show
        // whether a refused reception touched it.
        EXPECT_EQ(QVnetmRxProg(nullptr, port, 1, path.c_str()), -2);
        EXPECT_EQ(QVnetmRxFile(nullptr, port, 1, path.c_str(), 1), -2);
        EXPECT_EQ(QVnetmTxProgStart(port, 1, path.c_str(), nullptr), -2);
        EXPECT_EQ(QVnetmTxFileStart(port, 1, path.c_str(), 1, nullptr), -2);
        EXPECT_EQ(QVnetmRxProgStart(port, 1, path.c_str(), nullptr), -2);
        EXPECT_EQ(QVnetmRxFileStart(port, 1, path.c_str(), 1, nullptr), -2);
        EXPECT_EQ(QVnetmTxProgAbort(port), -2);
        EXPECT_EQ(QVnetmTxFileAbort(port), -2);
        EXPECT_EQ(QVnetmRxProgAbort(port), -2);
        EXPECT_EQ(QVnetmRxFileAbort(port), -2);
        EXPECT_EQ(QVnetmTransferStatus(port, &info), -2);
    }
    EXPECT_EQ(ReadFileBytes(path), Pattern(3)) << "the reception never created its file";
    EXPECT_TRUE(fake().sent.empty());
    // On a valid port a missing result structure is an error of the argument, not of the port.
    EXPECT_EQ(QVnetmTransferStatus(kPort, nullptr), NETM_TRANSFER_ARGUMENT);
}

TEST_F(TransferSteps, DisplayTextThatDoesNotFitIsRefusedBeforeAnything) {
    const std::string target = TempPath("display.bin");
    WriteFileBytes(target, Pattern(10));
    // The 118 of the sum are the 110 letters with DISP, a space, two quotes and the carriage
    // return around them, which makes 140 characters in all.
    const std::string tooLong(110, 'x');  // 13 + 118 + 9 characters
    EXPECT_EQ(QVnetmRxFileStart(kPort, kTerminal, target.c_str(), 5, tooLong.c_str()),
              NETM_TRANSFER_ARGUMENT);
    // A carriage return ends a command, so the rest of this text would reach the terminal as a
    // command of its own.
    EXPECT_EQ(QVnetmTxFileStart(kPort, kTerminal, target.c_str(), 5, "a\rKILL 1"),
              NETM_TRANSFER_ARGUMENT);
    EXPECT_TRUE(fake().sent.empty());
    EXPECT_EQ(ReadFileBytes(target), Pattern(10));
    // A refused text leaves the port idle; no transfer was begun for it.
    EXPECT_EQ(Status().active, 0);
}

TEST_F(TransferSteps, NoTickSlotOrNoBeatFailsCleanly) {
    const std::string path = Source(Pattern(300));
    for (bool noBeat : {true, false}) {
        fake().Install();
        // The first pass refuses the beat itself; the second grants the beat and then finds no
        // free slot.
        fake().acquireFails = noBeat;
        fake().slotsFull = !noBeat;
        EXPECT_EQ(QVnetmTxFileStart(kPort, kTerminal, path.c_str(), 1, nullptr),
                  NETM_TRANSFER_NO_TICK);
        const NetmTransferInfo info = Status();
        EXPECT_EQ(info.active, 0);
        // The failed start is stored as the result too, so a host that reads only the status
        // learns of it.
        EXPECT_EQ(info.result, NETM_TRANSFER_NO_TICK);
        EXPECT_EQ(fake().claims, 0);
        // In the second pass the beat had already been taken, so it has to be given back when no
        // slot is found.
        EXPECT_EQ(fake().useCount, 0);
        EXPECT_FALSE(TransferFileIsOpen(record().file));
        // The port is free for the next transfer.
        fake().acquireFails = fake().slotsFull = false;
        // The same port must accept a start at once, which shows that the failed one did not leave
        // it marked as busy.
        EXPECT_EQ(QVnetmTxFileStart(kPort, kTerminal, path.c_str(), 1, nullptr), 0);
        EXPECT_EQ(RunToEnd().result, 0);
    }
}

TEST_F(TransferSteps, FailedStartDoesNotShowTheLastResult) {
    const std::string path = Source(Pattern(300));
    const std::string missing = TempPath("missing.bin");
    struct Case {
        const char* what;
        // A reference to the strings above, which outlive the table of cases.
        const std::string& file;
        int32_t waitCode;
        int32_t expected;
    } cases[] = {
        {"PC file missing", missing, 0, NETM_TRANSFER_FILE},
        {"opening not acknowledged", path, -120, -120},
        {"line busy", path, -123, -123},
    };
    for (const Case& c : cases) {
        fake().Install();
        // A successful transfer first leaves result 0 in the record, the value that a later failed
        // start must overwrite.
        ASSERT_EQ(QVnetmTxFileStart(kPort, kTerminal, path.c_str(), 1, nullptr), 0);
        ASSERT_EQ(RunToEnd().result, 0);
        // The code is captured by value, since the fake keeps the function beyond this statement.
        fake().waitResult = [code = c.waitCode](size_t) { return code; };
        // Another terminal and file number, so this start differs from the one before it in more
        // than its outcome.
        EXPECT_EQ(QVnetmTxFileStart(kPort, kTerminal + 1, c.file.c_str(), 2, nullptr), c.expected)
            << c.what;
        const NetmTransferInfo info = Status();
        EXPECT_EQ(info.active, 0) << c.what;
        EXPECT_EQ(info.result, c.expected) << c.what << ": not the last transfer's 0";
    }
}

TEST_F(TransferSteps, BlockingFormsAreNotReportedNorAbortable) {
    const std::string path = Source(Pattern(500));
    DialogLog log;
    QVnetmSetDialogHandler(&DialogLog::Handle, &log);
    // From inside the transfer (its dialog input), the abort operations see nothing.
    static int32_t abortResult;
    // Static because the handler in the local class below is a plain function and cannot reach the
    // test's automatic variables.
    static NetmTransferInfo seen;
    abortResult = 0;
    struct Probe {
        static int32_t DIRIR_API Handle(void*, const QVnetmDialogEvent* e) {
            if (e->kind == QVNETM_DIALOG_INPUT) {
                // Called while the blocking transfer is in progress on the same port, which is the
                // only moment at which this can be observed.
                abortResult = QVnetmTxFileAbort(e->port);
                QVnetmTransferStatus(e->port, &seen);
            }
            return QVNETM_DIALOG_NO_INPUT;
        }
    };
    QVnetmSetDialogHandler(&Probe::Handle, nullptr);
    EXPECT_EQ(QVnetmTxFile(nullptr, kPort, kTerminal, path.c_str(), 1), 0);
    EXPECT_EQ(abortResult, NETM_TRANSFER_BUSY);
    // The status shows the idle record as Reset left it; the blocking form keeps its progress out
    // of it.
    EXPECT_EQ(seen.active, 0);
    EXPECT_EQ(seen.terminal, 0);
    EXPECT_EQ(seen.blocksDone, 0);
}

// A host polling the status from another thread never sees a failed started
// transfer as finished with result 0.
TEST_F(TransferSteps, ResultIsStoredBeforeActiveIsCleared) {
    const std::string path = Source(Pattern(128 * 3));
    // The order of two stores shows only if the other thread reads between them, so the transfer
    // is repeated many times.
    for (int round = 0; round < 50; ++round) {
        fake().Install();
        // Index 2 is the second block, so the transfer is well under way when it fails.
        fake().waitResult = [](size_t index) { return index == 2 ? -112 : 0; };
        ASSERT_EQ(QVnetmTxFileStart(kPort, kTerminal, path.c_str(), 1, nullptr), 0);
        std::atomic<bool> stop{false}, sawSuccess{false}, sawEnd{false};
        std::thread poller([&] {
            while (!stop.load()) {
                NetmTransferInfo info{};
                QVnetmTransferStatus(kPort, &info);
                // Once active reads 0 the result has to be final. A 0 seen here would mean that
                // active was cleared before the failure was stored.
                if (info.active == 0) {
                    sawEnd = true;
                    if (info.result == 0) sawSuccess = true;
                }
            }
        });
        fake().TickUntilFreed();
        // The poller must be stopped and joined before the round ends, because it refers to
        // variables of this round.
        stop = true;
        poller.join();
        EXPECT_FALSE(sawSuccess.load());
        EXPECT_EQ(Status().result, -112);
    }
}

}  // namespace
}  // namespace dirir

namespace dirir {
namespace {

// The started forms on the library's own 50 ms beat, stopped from another thread.
class StartedOnTheBeat : public ::testing::Test {
  protected:
    // Nothing calls Tick in these tests: the library's timer drives the steps, so they run beside
    // the test's thread.
    void SetUp() override { FakeMaster::Get().InstallWithRealTicks(); }
    void TearDown() override { FakeMaster::Remove(); }
    static NetmTransferInfo WaitForEnd(int32_t port) {
        return test::WaitForTransferEnd(port, 2000);
    }
};

TEST_F(StartedOnTheBeat, TransmissionAndReceptionOnTwoPortsAtOnce) {
    // 513 bytes make four full blocks and a fifth with a single byte of data.
    const Bytes file = Pattern(128 * 4 + 1);
    const std::string source = TempPath("beat_source.bin");
    WriteFileBytes(source, file);
    const std::string target = TempPath("beat_target.bin");
    // Port 8 sends; port 9 receives what the fake terminal serves (both share
    // one scripted master, so the reception's polls come first in the script).
    for (const Bytes& b : ServedBlocks(kTerminal, file)) FakeMaster::Get().pollAnswers.push_back(b);
    ASSERT_EQ(QVnetmRxFileStart(9, kTerminal, target.c_str(), 2, nullptr), 0);
    ASSERT_EQ(QVnetmTxFileStart(8, kTerminal, source.c_str(), 1, nullptr), 0);
    // Both transfers are already running at this point, so the order of the two waits does not
    // matter.
    const NetmTransferInfo rx = WaitForEnd(9);
    const NetmTransferInfo tx = WaitForEnd(8);
    EXPECT_EQ(rx.result, 0);
    EXPECT_EQ(rx.blocksDone, 5);
    EXPECT_EQ(tx.result, 0);
    EXPECT_EQ(tx.blocksDone, 5);
    EXPECT_EQ(tx.totalBlocks, 5);
    EXPECT_EQ(ReadFileBytes(target), file);
    // Each transfer holds the beat for as long as it runs, and 0 shows that both have released it.
    EXPECT_EQ(TickUseCount(), 0);
}

// Counts beats in a slot of its own beside the transfer's.
std::atomic<int> beatsSeen{0};
// The counter is atomic because the beat raises it while the test's thread reads and resets it.
void CountBeat(int32_t) {
    ++beatsSeen;
}

// A block whose transaction has ended is followed by the next at once, not
// on the next beat; a reception's empty polls still come one per beat.
TEST_F(StartedOnTheBeat, BlocksDoNotWaitForTheBeatButEmptyPollsDo) {
    // The test takes the beat for itself, so counting does not depend on a transfer keeping it
    // alive.
    ASSERT_EQ(TickAcquire(), 1);
    const int32_t counter = TickClaimSlot(CountBeat, 0, 1, 1);
    ASSERT_NE(counter, 0);
    const Bytes file = Pattern(128 * 40);
    const std::string source = TempPath("soon_source.bin");
    WriteFileBytes(source, file);
    // Reset just before the start, so only beats that fall within the transfer are counted.
    beatsSeen = 0;
    ASSERT_EQ(QVnetmTxFileStart(8, kTerminal, source.c_str(), 1, nullptr), 0);
    const NetmTransferInfo tx = WaitForEnd(8);
    EXPECT_EQ(tx.result, 0);
    EXPECT_EQ(tx.blocksDone, 40);
    EXPECT_LT(beatsSeen, 20) << "41 blocks on the beat would take 41 beats";

    const std::string target = TempPath("soon_target.bin");
    beatsSeen = 0;
    ASSERT_EQ(QVnetmRxFileStart(9, kTerminal, target.c_str(), 2, nullptr), 0);
    const NetmTransferInfo rx = WaitForEnd(9);
    EXPECT_EQ(rx.result, NETM_TRANSFER_PROTOCOL);
    // Eleven polls, one per beat, span ten intervals, so the lower limit is 10 and not 11.
    EXPECT_GE(beatsSeen, 10) << "11 empty polls, one per beat";
    // The slot is freed before the beat is released, in the reverse order of taking them.
    TickFreeSlot(counter);
    TickRelease();
}

TEST_F(StartedOnTheBeat, AbortFromAnotherThread) {
    const std::string target = TempPath("beat_abort.bin");
    // A terminal that never has anything: the reception would run 11 polls.
    ASSERT_EQ(QVnetmRxFileStart(10, kTerminal, target.c_str(), 2, nullptr), 0);
    std::thread host([] { EXPECT_EQ(QVnetmRxFileAbort(10), 0); });
    // Joined before the wait, so the request is certainly set and its return code has been
    // checked.
    host.join();
    const NetmTransferInfo info = WaitForEnd(10);
    EXPECT_EQ(info.active, 0);
    EXPECT_EQ(info.result, NETM_TRANSFER_ABORTED);
    // Once the reception has ended, the port has nothing to abort, and a second call says so.
    EXPECT_EQ(QVnetmRxFileAbort(10), NETM_TRANSFER_BUSY);
    // An aborted transfer has to release the beat just as one that ran to its end.
    EXPECT_EQ(TickUseCount(), 0);
}

}  // namespace
}  // namespace dirir
