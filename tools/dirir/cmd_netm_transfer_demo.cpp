// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Demo step: fetch a data file from a simulated terminal, convert it to DBF
// and ASCII, then send a program to another terminal, showing the progress.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "DIRir32.h"
#include "cmd_netm_transfer.h"
#include "command.h"
#include "file_bytes.h"
#include "terminal_net.h"

namespace dirir::tool {
namespace {

using Bytes = std::vector<uint8_t>;

// The port index is used directly with the library here, without the MasterOptions helpers, so
// RunDemo binds, opens and closes it by itself.
constexpr int32_t kPort = 50;
constexpr int kDataTerminal = 2;
constexpr int kProgramTerminal = 3;
constexpr uint32_t kFileNumber = 5;

// A stock table as a terminal keeps it: a 128-byte header describing an
// item code (16-bit integer) and a 12-character name, then the records.
Bytes StockTable() {
    static const char* const kNames[] = {"parafuso", "porca", "arruela",     "prego",
                                         "rebite",   "bucha", "abracadeira", "mola"};
    constexpr uint8_t kNameSize = 12;
    constexpr uint16_t kRecords = 40;
    Bytes file(128, 0);
    file[0] = 'Q';
    file[1] = 'V';
    file[2] = 2;
    file[7] = 1;
    // Each record is 2 + 12 = 14 bytes, which must match what the loop below appends. The whole
    // table is 128 + 40 * 14 = 688 bytes.
    file[8] = 2 + kNameSize;
    // The record count is stored low byte first, so 40 becomes 40, 0.
    file[10] = uint8_t(kRecords & 0xFF);
    file[11] = uint8_t(kRecords >> 8);
    file[12] = 2;
    file[15] = 1, file[16] = 2;
    file[19] = 4, file[20] = kNameSize;
    for (uint16_t r = 0; r < kRecords; ++r) {
        // Codes run from 1000 to 1000 + 39 * 7 = 1273 and are also stored low byte first; 1000 is
        // 0xE8, 0x03.
        const uint16_t code = uint16_t(1000 + r * 7);
        file.push_back(uint8_t(code & 0xFF));
        file.push_back(uint8_t(code >> 8));
        char name[kNameSize + 1];
        // Pads with spaces to 12 characters. The array has a 13th place for the terminating zero,
        // which is not copied into the record. A name longer than 12 would be cut.
        std::snprintf(name, sizeof name, "%-12s", kNames[r % std::size(kNames)]);
        file.insert(file.end(), name, name + kNameSize);
    }
    return file;
}

int Fail(const char* what, int32_t rc) {
    std::printf("%s: %d\n", what, rc);
    return 1;
}

// Returns 0 only if every step worked and the transferred bytes match; the first failure prints
// its reason and returns 1.
int RunDemo(const std::filesystem::path& dir) {
    sim::TerminalNetwork net(3);
    if (!net.StartPty()) return Fail("cannot start the simulated terminals", -1);
    const Bytes table = StockTable();
    net.SetFile(kDataTerminal, int(kFileNumber), table);
    std::printf("3 simulated terminals on %s; terminal %d keeps file %u (%zu bytes)\n",
                net.SlavePath().c_str(), kDataTerminal, kFileNumber, table.size());

    if (int32_t rc = ComSetDevice(kPort, net.SlavePath().c_str()); rc != 0)
        return Fail("ComSetDevice", rc);
    if (int32_t rc = QVnetmOpen(kPort, 19200, 4096, 4096, 1, 3); rc != 0)
        return Fail("QVnetmOpen", rc);
    // Declared once the port is open, so every return from here on removes the handler and closes
    // the port. It comes after net and is therefore destroyed first, which closes the master while
    // the simulated line still exists.
    struct Closer {
        ~Closer() {
            QVnetmSetDialogHandler(nullptr, nullptr);
            QVnetmClose(kPort);
            ComSetDevice(kPort, "");
        }
    } closer;

    // 1. The data file, with the progress dialog drawn as a bar.
    const std::string data = (dir / "stock.dat").string();
    ProgressView view(stdout);
    QVnetmSetDialogHandler(&ProgressView::Handle, &view);
    if (int32_t rc = QVnetmRxFile(nullptr, kPort, kDataTerminal, data.c_str(), kFileNumber);
        rc != 0)
        return Fail("QVnetmRxFile", rc);
    QVnetmSetDialogHandler(nullptr, nullptr);
    // Compares every byte and the length: 688 is not a multiple of 128, so filler left at the end
    // would fail here.
    if (ReadAll(data) != table) return Fail("the received file differs from the terminal's", -1);

    // 2. Converted for the office.
    const std::string dbf = (dir / "stock.dbf").string();
    const std::string asc = (dir / "stock.txt").string();
    if (int32_t rc = FQVBasicConvToDBF(data.c_str(), dbf.c_str(), nullptr); rc != 0)
        return Fail("FQVBasicConvToDBF", rc);
    if (int32_t rc = FQVBasicConvToAsc(data.c_str(), asc.c_str(), 2); rc != 0)
        return Fail("FQVBasicConvToAsc", rc);
    std::printf("converted: %s (%ju bytes), %s; first records:\n", dbf.c_str(),
                uintmax_t(std::filesystem::file_size(dbf)), asc.c_str());
    std::ifstream lines(asc);
    std::string line;
    // Shows at most three lines and stops earlier if the converted file is shorter.
    for (int i = 0; i < 3 && std::getline(lines, line); ++i) std::printf("  %s\n", line.c_str());

    // 3. A program to another terminal, timer-driven, with its status line.
    Bytes program(3000);
    // The factor 13 repeats its pattern every 256 bytes, and i / 256 shifts each repeat by one:
    // byte 0 is 0 and byte 256 is 1. All 128-byte blocks thus differ, so a lost or swapped block
    // is noticed.
    for (size_t i = 0; i < program.size(); ++i) program[i] = uint8_t(i * 13 + i / 256);
    const std::string prog = (dir / "app.bin").string();
    if (!WriteAll(prog, program)) return Fail("cannot write the program file", -1);
    if (int32_t rc = QVnetmTxProgStart(kPort, kProgramTerminal, prog.c_str(), "Carregando");
        rc != 0)
        return Fail("QVnetmTxProgStart", rc);
    // No stop function is passed, so the transfer runs until the library reports its end.
    if (int32_t rc = RunStartedToEnd(kPort, stdout, nullptr); rc != 0)
        return Fail("program transfer", rc);
    Bytes stored = program;
    // The terminal keeps whole blocks, filled up with 0x1A: (3000 + 127) / 128 = 24 blocks, or
    // 3072 bytes, the last 72 of them filler.
    stored.resize((program.size() + 127) / 128 * 128, 0x1A);
    if (net.Program(kProgramTerminal) != stored)
        return Fail("the terminal's program differs from the file sent", -1);
    std::printf("terminal %d shows \"%s\" and keeps the program (%zu bytes with filler)\n",
                kProgramTerminal, net.State(kProgramTerminal).display.c_str(), stored.size());
    return 0;
}

DemoRegistration demo(50, "network master: file and program transfer", [] {
    // The process id in the name keeps two demos running at the same time out of each other's
    // files.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("dirir_demo_transfer_" + std::to_string(getpid()));
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    const int rc = RunDemo(dir);
    // Runs after RunDemo has returned, when its streams are closed, and for a failed demo too. The
    // error code overload keeps a failed cleanup from throwing, so rc is still returned.
    std::filesystem::remove_all(dir, error);
    return rc;
});

}  // namespace
}  // namespace dirir::tool
