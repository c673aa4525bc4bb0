// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// `dirir demo`: the main job the way a host application does it, told in
// plain words: a line of simulated terminals opened and polled, their
// messages collected, a clock set, a data file fetched and converted, a
// program sent, an XMODEM transfer and a radio round trip, then a summary.
// `dirir demo --calls` walks through the library's calls one by one instead.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "DIRir32.h"
#include "base_station.h"
#include "cmd_netm.h"
#include "cmd_netm_transfer.h"
#include "cmd_xmodem.h"
#include "command.h"
#include "file_bytes.h"
#include "progress.h"
#include "pty_pair.h"
#include "speak.h"
#include "terminal_net.h"
#include "test_line.h"

namespace dirir::tool {
namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// Each part of the demo has its own port index, and the two XMODEM ends need one each because they
// are open at the same time.
constexpr int32_t kLinePort = 70;
constexpr int32_t kXmodemSend = 71, kXmodemReceive = 72;
constexpr int32_t kRadioPort = 73;

// A terminal's stock file: an item code (16-bit) and a 12-character name.
Bytes StockFile(int records) {
    static const char* const kNames[] = {"bolt", "nut", "washer", "nail", "rivet", "spring"};
    // The first 128 bytes are a header, zero except for the bytes set below. Each record then adds
    // 14 bytes, so 120 records make a file of 1808 bytes.
    Bytes file(128, 0);
    file[0] = 'Q', file[1] = 'V', file[2] = 2, file[7] = 1;
    file[8] = 14;
    // The record count is stored low byte first: 300 would become 44, 1. It has to fit 16 bits.
    file[10] = uint8_t(records & 0xFF), file[11] = uint8_t(records >> 8);
    file[12] = 2;
    file[15] = 1, file[16] = 2, file[19] = 4, file[20] = 12;
    for (int r = 0; r < records; ++r) {
        // Codes run 1000, 1007, 1014 and so on, and are also stored low byte first.
        const uint16_t code = uint16_t(1000 + r * 7);
        file.push_back(uint8_t(code & 0xFF));
        file.push_back(uint8_t(code >> 8));
        char name[13];
        // Pads the name with spaces to 12 characters, so "nut" is followed by 9 of them. The array
        // has a 13th byte for the terminator, which is not copied into the record.
        std::snprintf(name, sizeof name, "%-12s", kNames[r % std::size(kNames)]);
        file.insert(file.end(), name, name + 12);
    }
    return file;
}

// The steps fill this in as they succeed, and RunMainJobDemo prints it only when all of them have.
struct Summary {
    int messages = 0;
    int records = 0;
    std::size_t programBytes = 0, xmodemBytes = 0;
    bool radio = false;
};

// Reports a failure and yields the exit code, so a step can end with a single return. Checks made
// by the demo itself pass DIRIR_FAMILY_ANY and -1, having no library code to show.
int Failed(const std::string& what, int32_t family, int32_t rc) {
    Complain(what, ResultSentence(family, rc));
    return kExitFailure;
}

// The terminal network: poll, collect, set a clock, fetch, convert, send.
int TerminalLine(const std::filesystem::path& dir, Summary& summary) {
    sim::TerminalNetwork net(3);
    if (!net.StartPty())
        return Failed("cannot start the simulated terminals", DIRIR_FAMILY_ANY, -1);
    // Three messages in all, two at terminal 1 and one at terminal 2; the polling loop below ends
    // early on that number.
    net.QueueAnswer(1, sim::Bytes{'T', 'E', 'M', 'P', ' ', '2', '1', '.', '5', 'C'});
    net.QueueAnswer(1, sim::Bytes{'T', 'E', 'M', 'P', ' ', '2', '1', '.', '7', 'C'});
    net.QueueAnswer(2, sim::Bytes{'D', 'O', 'O', 'R', ' ', 'O', 'P', 'E', 'N'});
    // Kept for the whole function, because the fetched file is compared with it.
    const Bytes stock = StockFile(120);
    net.SetFile(2, 5, stock);

    MasterOptions master;
    master.line.port = kLinePort;
    master.line.path = net.SlavePath();
    master.line.rate = 19200;
    std::printf("1. A line of 3 simulated terminals is on %s; opening it at 19200 bit/s.\n",
                net.SlavePath().c_str());
    if (OpenMaster(master) != 0) return kExitFailure;
    // Its destructor closes the port on every return after a successful open. It is declared after
    // net, so it is destroyed first and the port is closed while the simulated line still exists.
    struct Closer {
        ~Closer() {
            QVnetmSetDialogHandler(nullptr, nullptr);
            QVnetmClose(kLinePort);
            ComSetDevice(kLinePort, "");
        }
    } closer;

    std::printf(
        "2. Polling terminal 1 (weight 2), terminals 2 and 3 (weight 1), collecting "
        "their messages:\n");
    for (int t = 1; t <= 3; ++t) QVnetmPollTerm(kLinePort, t, t == 1 ? 2 : 1);
    QVnetmPollStart(kLinePort, 2);
    // Waits at most 60 rounds of 50 ms, 3 s, and stops as soon as the three queued messages are
    // in.
    for (int i = 0; i < 60 && summary.messages < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        summary.messages += PrintReceived(kLinePort);
    }
    QVnetmPollStop(kLinePort);
    // Collects what may have arrived between the last round and the end of polling.
    summary.messages += PrintReceived(kLinePort);

    std::printf("3. Setting terminal 3's clock to the PC's time.\n");
    if (int32_t rc = QVnetmTxClock(nullptr, kLinePort, 3); rc != 0)
        return Failed("setting the clock of terminal 3", DIRIR_FAMILY_NETM, rc);
    std::printf("   terminal 3 now shows %s\n", net.State(3).clock.c_str());

    const std::string data = (dir / "stock.dat").string();
    std::printf("4. Fetching data file 5 from terminal 2:\n");
    ProgressView view(stdout);
    // The handler gets a pointer to view, so it must not stay registered once view is gone. It is
    // removed after the fetch; the program transfer in step 6 shows its progress through
    // RunStartedToEnd.
    QVnetmSetDialogHandler(&ProgressView::Handle, &view);
    if (int32_t rc = QVnetmRxFile(nullptr, kLinePort, 2, data.c_str(), 5); rc != 0)
        return Failed("fetching file 5 from terminal 2", DIRIR_FAMILY_NETM, rc);
    QVnetmSetDialogHandler(nullptr, nullptr);
    // A result of 0 says only that the library is content; this compares every byte with what the
    // terminal was given.
    if (ReadAll(data) != stock)
        return Failed("the fetched file differs from the terminal's", DIRIR_FAMILY_ANY, -1);
    // Must match the count passed to StockFile above.
    summary.records = 120;
    std::printf("   saved %s (%zu bytes, 120 records)\n", data.c_str(), stock.size());

    const std::string csv = (dir / "stock.csv").string(), dbf = (dir / "stock.dbf").string();
    std::printf("5. Converting it for the office:\n");
    if (int32_t rc = FQVBasicConvToAsc(data.c_str(), csv.c_str(), FQV_TERM_LF); rc != 0)
        return Failed("converting to CSV", DIRIR_FAMILY_CONV, rc);
    // The braces zero the layout, so the 4-character names copied without a terminator are
    // followed by zero bytes. The columns follow the order of the record: a 16-bit code, at most
    // 65535 and so 5 digits, then the 12-character name.
    FieldLayout columns{};
    columns.count = 2;
    std::memcpy(columns.entries[0].name, "CODE", 4);
    columns.entries[0].type = 'N', columns.entries[0].width = 5;
    std::memcpy(columns.entries[1].name, "NAME", 4);
    columns.entries[1].type = 'C', columns.entries[1].width = 12;
    if (int32_t rc = FQVBasicConvToDBF(data.c_str(), dbf.c_str(), &columns); rc != 0)
        return Failed("converting to DBF", DIRIR_FAMILY_CONV, rc);
    std::ifstream lines(csv);
    std::string first;
    std::getline(lines, first);
    std::printf("   %s (first record: %s)\n   %s (columns CODE N 5, NAME C 12)\n", csv.c_str(),
                first.c_str(), dbf.c_str());

    Bytes program(3000);
    // i * 13 repeats every 256 bytes; adding i / 256 makes each such stretch differ, so byte 0 is
    // 0 and byte 256 is 1.
    for (std::size_t i = 0; i < program.size(); ++i) program[i] = uint8_t(i * 13 + i / 256);
    const std::string prog = (dir / "app.bin").string();
    if (!WriteAll(prog, program)) return Failed("cannot write " + prog, DIRIR_FAMILY_ANY, -1);
    std::printf("6. Sending a new program (%zu bytes) to terminal 1:\n", program.size());
    // A result of 0 means only that the transfer has begun. RunStartedToEnd follows it to the end,
    // and its result tells whether the program arrived.
    if (int32_t rc = QVnetmTxProgStart(kLinePort, 1, prog.c_str(), "Loading"); rc != 0)
        return Failed("sending the program", DIRIR_FAMILY_NETM, rc);
    if (int32_t rc = RunStartedToEnd(kLinePort, stdout, nullptr, int64_t(program.size())); rc != 0)
        return Failed("sending the program", DIRIR_FAMILY_NETM, rc);
    // The terminal may hold more bytes than were sent, so only the first program.size() are
    // compared. The size test has to come before std::equal, which would otherwise read past a
    // shorter copy.
    if (!net.Program(1) || net.Program(1)->size() < program.size() ||
        !std::equal(program.begin(), program.end(), net.Program(1)->begin()))
        return Failed("the terminal's program differs from the file sent", DIRIR_FAMILY_ANY, -1);
    summary.programBytes = program.size();
    std::printf("   terminal 1 keeps the program and shows \"%s\"\n", net.State(1).display.c_str());
    return kExitOk;
}

// One file from a sender to a receiver over two ptys joined by a 115200 bit/s line.
int XmodemTransfer(const std::filesystem::path& dir, Summary& summary) {
    // Declared before the line that uses their descriptors, so the ptys are destroyed after it.
    sim::PtyPair a, b;
    if (!a.Ok() || !b.Ok()) return Failed("no pty pair for XMODEM", DIRIR_FAMILY_ANY, -1);
    sim::TestLine line(a.MasterFd(), b.MasterFd());
    sim::LineProfile paced;
    paced.baud = 115200;
    line.SetProfile(sim::kAToB, paced);
    line.SetProfile(sim::kBToA, paced);
    if (!line.Start()) return Failed("the test line does not start", DIRIR_FAMILY_ANY, -1);
    Bytes data(8000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + i / 251);
    const std::string in = (dir / "report.bin").string(),
                      out = (dir / "report-received.bin").string();
    WriteAll(in, data);
    LineOptions send, receive;
    send.path = a.SlavePath(), send.port = kXmodemSend, send.rate = 115200;
    receive.path = b.SlavePath(), receive.port = kXmodemReceive, receive.rate = 115200;
    std::printf("7. XMODEM: sending %s (%zu bytes) from %s to %s:\n", in.c_str(), data.size(),
                a.SlavePath().c_str(), b.SlavePath().c_str());
    // Stays a failure until both ends have finished well and the content matches.
    int rc = kExitFailure;
    // The sender has to start before the receiver: a start empties the port's receive queue, and a
    // NAK already waiting there would be lost. The && chain stops at the first call that fails.
    if (OpenXModemLine(send) == 0 && OpenXModemLine(receive) == 0 &&
        XModemTxFileStart(kXmodemSend, in.c_str()) == 0 &&
        XModemRxFileStart(kXmodemReceive, out.c_str()) == 0) {
        // The total is rounded up to whole blocks, as the progress counts them: 8000 bytes give 63
        // blocks, or 8064 bytes.
        Progress progress(stdout, "   sent", int64_t(data.size() + 127) / 128 * 128);
        XModemProgress tx{}, rx{};
        // Up to 400 rounds of 50 ms, so a stalled transfer is given up after about 20 s.
        for (int i = 0; i < 400; ++i) {
            XModemTxStatus(kXmodemSend, &tx);
            XModemRxStatus(kXmodemReceive, &rx);
            progress.Update(int64_t(tx.blocksSent) * 128);
            if (tx.status != 1 && rx.status != 1) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        progress.Finish();
        Bytes got = ReadAll(out), padded = data;
        while (padded.size() % 128) padded.push_back(0x1A);
        // Only the first problem is reported: the sender's status, then the receiver's, and the
        // content only when both ended with 0.
        if (tx.status != 0)
            Complain("XMODEM send", ResultSentence(DIRIR_FAMILY_XMODEM, tx.status));
        else if (rx.status != 0)
            Complain("XMODEM receive", ResultSentence(DIRIR_FAMILY_XMODEM, rx.status));
        else if (got != padded)
            Complain("XMODEM", "the received file differs from the one sent");
        else {
            std::printf("   received %s, identical (the last block filled with 0x1A)\n",
                        out.c_str());
            // Counts the 8000 bytes of the source, without the padding.
            summary.xmodemBytes = data.size();
            rc = kExitOk;
        }
    } else {
        Complain("XMODEM", "the ports could not be opened or the transfer not started");
    }
    // Reached from both branches, since a failed start can leave a port open or the sender
    // running.
    XModemTxAbort(kXmodemSend);
    XModemRxAbort(kXmodemReceive);
    line.Stop();
    ComClose(kXmodemSend);
    ComClose(kXmodemReceive);
    ComSetDevice(kXmodemSend, "");
    ComSetDevice(kXmodemReceive, "");
    return rc;
}

// A message to a radio terminal that echoes it back, through a base station.
int RadioRoundTrip(Summary& summary) {
    sim::PtyPair pty;
    if (!pty.Ok()) return Failed("no pty for the base station", DIRIR_FAMILY_ANY, -1);
    sim::BaseStation base(9600);
    base.SetVersion("SimBase 1.0");
    sim::SimTerminal echo;
    echo.echo = true;
    base.AddTerminal(7, echo);
    if (!base.Start(pty)) return Failed("the base station does not start", DIRIR_FAMILY_ANY, -1);
    // The index has to be tied to the pty before RFnetOpen, which gets only the index.
    ComSetDevice(kRadioPort, pty.SlavePath().c_str());
    std::printf("8. Radio: a base station on %s; a message to radio terminal 7 and back:\n",
                pty.SlavePath().c_str());
    const auto start = Clock::now();
    int32_t rc = RFnetOpen(kRadioPort, 9600, 2048, 2048, 3);
    int result = kExitFailure;
    if (rc != 0) {
        Complain("cannot open the radio link", ResultSentence(DIRIR_FAMILY_RFNET, rc));
    } else {
        const char text[] = "stock count 42";
        // Sends the 14 characters without the terminating zero.
        rc = RFnetTxMsg(kRadioPort, 7, text, int32_t(sizeof text - 1));
        // The wait happens only if the message was accepted, and a result of another kind than
        // RFNET_KIND_TM is turned into RFNET_NO_REPLY. The rc then decides whether the loop below
        // runs at all.
        if (rc == 0) rc = RFnetWaitResult(kRadioPort) == RFNET_KIND_TM ? 0 : RFNET_NO_REPLY;
        RFnetRxMsgRec m{};
        bool back = false;
        // Looks for the echo for up to 200 rounds of 20 ms, about 4 s. Each round takes waiting
        // messages until one is of kind RFNET_KIND_RM, dropping others. The test is >= 0, so a
        // message of length 0 is taken from the queue too.
        for (int i = 0; rc == 0 && i < 200 && !back; ++i) {
            while (!back && RFnetRxMsgBytes(kRadioPort) >= 0)
                back = RFnetRxMsg(kRadioPort, &m) == RFNET_KIND_RM;
            if (!back) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (rc != 0) {
            Complain("message to radio terminal 7", ResultSentence(DIRIR_FAMILY_RFNET, rc));
        } else if (!back) {
            Complain("radio terminal 7", "no answer came");
        } else {
            // The precision limits the output to m.count bytes, so the data needs no terminating
            // zero.
            std::printf(
                "   sent \"%s\"; terminal 7 answered \"%.*s\" (%.1f s, link opened included)\n",
                text, int(m.count), reinterpret_cast<const char*>(m.data),
                std::chrono::duration<double>(Clock::now() - start).count());
            summary.radio = true;
            result = kExitOk;
        }
        // Closed only in this branch, where the open succeeded; releasing the index and stopping
        // the base station below happen either way.
        RFnetClose(kRadioPort);
    }
    ComSetDevice(kRadioPort, "");
    base.Stop();
    return result;
}

}  // namespace

int RunMainJobDemo() {
    const auto start = Clock::now();
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal. Afterwards it holds the name of the new folder.
    char pattern[] = "/tmp/dirir-demo-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        Complain("cannot create a folder in /tmp", std::strerror(errno));
        return kExitFailure;
    }
    const std::filesystem::path dir = pattern;
    std::printf("The main job of a host, on simulated peers (files go to %s).\n\n", pattern);
    Summary summary;
    // Each part runs only if the one before it returned kExitOk. The folder is kept on success and
    // on failure, so the files can be looked at afterwards.
    int rc = TerminalLine(dir, summary);
    if (rc == kExitOk) rc = XmodemTransfer(dir, summary);
    if (rc == kExitOk) rc = RadioRoundTrip(summary);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (rc != kExitOk) {
        std::printf("\nThe demo stopped at a failure (after %.1f s).\n", seconds);
        return rc;
    }
    std::printf(
        "\nSummary: %d messages collected from the terminals, a clock set, a data file of "
        "%d records fetched and converted to CSV and DBF, a %zu-byte program sent, "
        "%zu bytes moved by XMODEM and a radio round trip, in %.1f s.\n"
        "The files are in %s. 'dirir demo --calls' shows the library's calls one by one.\n",
        summary.messages, summary.records, summary.programBytes, summary.xmodemBytes, seconds,
        pattern);
    return kExitOk;
}

}  // namespace dirir::tool
