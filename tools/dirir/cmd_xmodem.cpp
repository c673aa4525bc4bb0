// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// dirir xmodem send|recv: one XMODEM transfer over a serial device or a TCP
// connection, with its progress and the outcome.
#include "cmd_xmodem.h"

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "DIRir32.h"
#include "command.h"
#include "progress.h"
#include "speak.h"
#include "tool_files.h"

namespace dirir::tool {

int32_t OpenXModemLine(const LineOptions& o) {
    // Binding comes first because ComOpen gets only the port index, not the device or peer. A
    // binding error is returned without trying to open.
    if (int32_t rc = BindLine(o)) return rc;
    const int32_t rc = ComOpen(o.port, o.rate, 8, 1, 0, 0, 0, 4096, 4096);
    Trace("ComOpen(" + std::to_string(o.port) + ", " + std::to_string(o.rate) +
              ", 8, 1, 0, 0, 0, 4096, 4096)",
          rc);
    return rc;
}

namespace {

int RunTransfer(bool send, const XModemLineOptions& o, const std::string& named) {
    const int32_t port = o.line.port;
    // "-": standard input sent, or the file received onto standard output,
    // through a file of the tool's (the library reads and writes by name).
    StagedFiles staged;
    std::string error;
    const std::string file = StageFile(named, send, staged, error);
    if (file.empty()) {
        Complain(send ? "cannot read standard input" : "cannot receive onto standard output",
                 error);
        return kExitFailure;
    }
    const bool toStdout = !staged.output.empty();
    const std::string shown = ShownName(named, send);
    struct stat st {};
    if (send && stat(file.c_str(), &st) != 0) {
        Complain("cannot read " + shown, std::strerror(errno));
        return kExitFailure;
    }
    if (int32_t rc = OpenXModemLine(o.line)) {
        Complain("cannot open " + LineName(o.line),
                 OpenFailureReason(o.line, DIRIR_FAMILY_COM, rc));
        return kExitFailure;
    }
    if (send && o.eotWait > 0) XModemTxConfig(port, XMODEM_TX_EOT_ACK_WAIT, o.eotWait);
    if (send && o.startWait > 0) XModemTxConfig(port, XMODEM_TX_START_WAIT, o.startWait);
    int32_t rc =
        send ? XModemTxFileStart(port, file.c_str()) : XModemRxFileStart(port, file.c_str());
    Trace(std::string(send ? "XModemTxFileStart" : "XModemRxFileStart") + "(" +
              std::to_string(port) + ", \"" + file + "\")",
          rc);
    if (rc != 0) {
        Complain(std::string("cannot start ") + (send ? "sending " : "receiving ") + shown,
                 ResultSentence(DIRIR_FAMILY_XMODEM, rc));
        ComClose(port);
        return kExitFailure;
    }
    Say("%s %s over %s with XMODEM (Ctrl-C aborts)\n", send ? "sending" : "receiving into",
        shown.c_str(), LineName(o.line).c_str());
    // Nothing moves until the receiver asks for the first block.
    if (send)
        Say("waiting for the receiver to start the transfer (its first NAK, up to %d s)\n",
            (o.startWait > 0 ? o.startWait : 60000) / 1000);
    CatchInterrupt();
    Progress progress(StatusStream(), send ? "sent" : "received", send ? st.st_size : 0);
    XModemProgress p{};
    bool aborted = false;
    for (;;) {
        if (Interrupted() && !aborted) {
            send ? XModemTxAbort(port) : XModemRxAbort(port);
            aborted = true;
        }
        send ? XModemTxStatus(port, &p) : XModemRxStatus(port, &p);
        // The file's bytes: the last block's fill is not the file's.
        int64_t bytes = int64_t(send ? p.blocksSent : p.blocksReceived) * 128;
        if (send && bytes > st.st_size) bytes = st.st_size;
        progress.Update(bytes);
        if (p.status != 1) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    progress.Finish();
    // Let the last answer leave before the port goes.
    for (int i = 0; i < 50 && ComGetnTx(port) > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Trace("ComClose(" + std::to_string(port) + ")", ComClose(port));
    if (p.status == 0 && toStdout && !CopyToStandardOutput(staged.output, error)) {
        Complain("cannot write standard output", error);
        return kExitFailure;
    }
    if (p.status == 0) {
        const double waited = progress.SecondsBeforeFirstByte();
        Say("%s %s (%s in %.1f s%s)\n", send ? "sent" : "received", shown.c_str(),
            SizeText(progress.Bytes()).c_str(), progress.Seconds(),
            waited >= 0.5 ? (", after " + SecondsText(std::round(waited * 10) / 10) +
                             (send ? " waiting for the receiver" : " waiting for the sender"))
                                .c_str()
                          : "");
        return kExitOk;
    }
    Complain(std::string(send ? "sending " : "receiving ") + shown + " failed",
             ResultSentence(DIRIR_FAMILY_XMODEM, p.status));
    return kExitFailure;
}

struct Parsed {
    XModemLineOptions options;
    std::string file;
};

void AddDirection(CLI::App& group, bool send) {
    auto parsed = std::make_shared<Parsed>();
    CLI::App* cmd =
        group.add_subcommand(send ? "send" : "recv", send ? "send FILE" : "receive into FILE");
    AddLineOptions(*cmd, parsed->options.line, 9600, 127);
    cmd->add_option("FILE", parsed->file,
                    send ? "file to send, - for standard input (required)"
                         : "file to write, - for standard output (required)");
    if (send) {
        cmd->add_option("--eot-wait", parsed->options.eotWait,
                        "ms to wait for the answer to EOT; 0 keeps 1000 (lrzsz rx needs 3000)");
        cmd->add_option("--start-wait", parsed->options.startWait,
                        "ms to wait for the receiver's first NAK; 0 keeps 60000");
    }
    Describe(*cmd, send ? "dirir xmodem send /dev/ttyUSB0 -b 115200 --eot-wait 3000 file.bin"
                        : "dirir xmodem recv --tcp 127.0.0.1:4001 out.bin");
    cmd->callback([parsed, send] {
        CheckLine(parsed->options.line, &parsed->file);
        if (parsed->options.eotWait < 0 || parsed->options.startWait < 0)
            throw UsageError("--eot-wait and --start-wait want 0 or more milliseconds");
        std::exit(RunTransfer(send, parsed->options, parsed->file));
    });
}

CommandRegistration registration([](CLI::App& app) {
    CLI::App& group = Subcommand(
        app, "xmodem", "send or receive one file with XMODEM (checksum, 128-byte blocks)");
    AddDirection(group, true);
    AddDirection(group, false);
});

}  // namespace
}  // namespace dirir::tool
