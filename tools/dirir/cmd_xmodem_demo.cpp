// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Demo step: our sender to our receiver between two port indexes, each on a
// pty, the two ptys joined by the test line at 115200 bit/s.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "DIRir32.h"
#include "cmd_xmodem.h"
#include "command.h"
#include "pty_pair.h"
#include "speak.h"
#include "test_line.h"

namespace dirir::tool {
namespace {

// The two ends need different indexes, since the port, transfer and cleanup calls all select their
// line by index.
constexpr int32_t kSendPort = 10, kReceivePort = 11;

// A file that cannot be opened gives an empty vector, which the comparison in RunDemo then reports
// as different.
std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::vector<uint8_t> out;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        // An int, so that the byte 0xFF stays distinct from EOF.
        int c;
        while ((c = std::fgetc(f)) != EOF) out.push_back(uint8_t(c));
        std::fclose(f);
    }
    return out;
}

int RunDemo() {
    sim::PtyPair a, b;
    if (!a.Ok() || !b.Ok()) {
        std::printf("no pty pair available\n");
        return 1;
    }
    sim::TestLine line(a.MasterFd(), b.MasterFd());
    sim::LineProfile paced;
    paced.baud = 115200;
    line.SetProfile(sim::kAToB, paced);
    line.SetProfile(sim::kBToA, paced);
    if (!line.Start()) return 1;

    // The process id keeps the files of two demos running at once apart.
    std::string base = "/tmp/dirir_xmodem_demo_" + std::to_string(getpid());
    std::string in = base + "_in.bin", out = base + "_out.bin";
    std::vector<uint8_t> data(2000);
    // i * 7 alone repeats every 256 bytes, which would make every second block equal. The added i
    // / 251 breaks that: byte 0 is 0 but byte 256 is 1, so a lost or swapped block shows in the
    // comparison.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + i / 251);
    if (std::FILE* f = std::fopen(in.c_str(), "wb")) {
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }

    LineOptions send, receive;
    send.path = a.SlavePath();
    send.port = kSendPort;
    send.rate = 115200;
    receive.path = b.SlavePath();
    receive.port = kReceivePort;
    receive.rate = 115200;
    // Stays 1 unless both ends finish with status 0 and the bytes match.
    int rc = 1;
    // The sender starts first: a start empties the port's receive queue,
    // which would swallow a NAK that was already there.
    if (OpenXModemLine(send) == 0 && OpenXModemLine(receive) == 0 &&
        XModemTxFileStart(kSendPort, in.c_str()) == 0 &&
        XModemRxFileStart(kReceivePort, out.c_str()) == 0) {
        std::printf("port %d (%s) sends %zu bytes to port %d (%s)\n", kSendPort, send.path.c_str(),
                    data.size(), kReceivePort, receive.path.c_str());
        XModemProgress tx{}, rx{};
        auto started = std::chrono::steady_clock::now();
        // At most 150 rounds of 50 ms, about 7.5 s. The 2000 bytes need 16 blocks of 132 bytes on
        // the wire, roughly 0.2 s at 115200 bit/s, so the limit matters only when a transfer
        // hangs.
        for (int i = 0; i < 150; ++i) {
            XModemTxStatus(kSendPort, &tx);
            XModemRxStatus(kReceivePort, &rx);
            std::printf("\r  sent %d/%d blocks, received %d blocks", tx.blocksSent, tx.blocksTotal,
                        rx.blocksReceived);
            std::fflush(stdout);
            // Both ends must have left status 1, as one may finish before the other.
            if (tx.status != 1 && rx.status != 1) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::vector<uint8_t> got = ReadFileBytes(out);
        // XMODEM sends whole blocks, so the receiver's file is longer than the source: 2000 bytes
        // grow by 48 to 2048.
        std::vector<uint8_t> padded = data;
        while (padded.size() % 128) padded.push_back(0x1A);
        bool same = got == padded;
        std::printf("\n  sender: %s (%d), receiver: %s (%d), %.1f s\n",
                    ResultSentence(DIRIR_FAMILY_XMODEM, tx.status).c_str(), tx.status,
                    ResultSentence(DIRIR_FAMILY_XMODEM, rx.status).c_str(), rx.status, seconds);
        std::printf("  received file %zu bytes (the last block filled with 0x1A): %s\n", got.size(),
                    same ? "identical" : "DIFFERENT");
        rc = tx.status == 0 && rx.status == 0 && same ? 0 : 1;
    } else {
        std::printf("could not open the ports or start the transfer\n");
    }
    // This runs on both paths, because the condition above may have failed with one port open or
    // the sender already started. The transfers are ended before the line stops and the ports
    // close.
    XModemTxAbort(kSendPort);
    XModemRxAbort(kReceivePort);
    line.Stop();
    ComClose(kSendPort);
    ComClose(kReceivePort);
    ComSetDevice(kSendPort, "");
    ComSetDevice(kReceivePort, "");
    std::remove(in.c_str());
    std::remove(out.c_str());
    return rc;
}

DemoRegistration demo(30, "XMODEM: our sender to our receiver over a pty pair", RunDemo);

}  // namespace
}  // namespace dirir::tool
