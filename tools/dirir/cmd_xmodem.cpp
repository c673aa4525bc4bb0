// dirir xmodem send|recv: one XMODEM transfer over a serial device or a TCP
// connection, with a progress bar and the final status.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include "DIRir32.h"
#include "cmd_xmodem.h"
#include "command.h"

namespace dirir::tool {

const char* XModemStatusText(int32_t code) {
    switch (code) {
        case XMODEM_OK: return "completed";
        case 1: return "running";
        case XMODEM_ERR_PORT: return "port index outside 0..127, or the device cannot be opened";
        case XMODEM_ERR_BUSY: return "a transfer already runs on this port";
        case XMODEM_ERR_NOT_RUNNING: return "no transfer runs";
        case XMODEM_ERR_NO_TIMER: return "no free tick slot, or the 50 ms beat cannot start";
        case XMODEM_ERR_NO_START: return "the receiver never asked for the file (no NAK)";
        case XMODEM_ERR_NO_ANSWER: return "a block went unanswered 11 times";
        case XMODEM_ERR_REJECTED: return "a block was refused 11 times";
        case XMODEM_ERR_FILE: return "the file cannot be opened or read";
        case XMODEM_ERR_ABORTED: return "aborted";
        case XMODEM_ERR_CANCELLED: return "cancelled by the peer";
        case XMODEM_ERR_BAD_BLOCKS: return "too many bad or incomplete blocks";
        case XMODEM_ERR_NO_HEADER: return "no block came in time";
        case XMODEM_ERR_WRITE: return "a received block could not be written to the file";
        case XMODEM_ERR_TYPE: return "unknown parameter type";
        case COM_ERR_NOT_OPEN: return "the port is not open";
        default: return "port layer error";
    }
}

int32_t OpenXModemLine(const XModemLineOptions& o) {
    if (!o.tcp.empty()) {
        size_t colon = o.tcp.rfind(':');
        if (colon == std::string::npos || colon == 0) return COM_ERR_ARGUMENT;
        std::string host = o.tcp.substr(0, colon);
        long tcpPort = std::strtol(o.tcp.c_str() + colon + 1, nullptr, 10);
        if (tcpPort <= 0 || tcpPort > 65535) return COM_ERR_ARGUMENT;
        if (int32_t rc = ComSetAddress(o.port, COM_ADDRESS_TCP, host.c_str(), int32_t(tcpPort)))
            return rc;
    } else {
        if (int32_t rc = ComSetAddress(o.port, COM_ADDRESS_TCP, "", 0)) return rc;
        if (int32_t rc = ComSetDevice(o.port, o.device.c_str())) return rc;
    }
    return ComOpen(o.port, o.rate, 8, 1, 0, 0, 0, 4096, 4096);
}

namespace {

std::atomic<bool> interrupted{false};
extern "C" void OnInterrupt(int) { interrupted = true; }

void ShowProgress(bool send, const XModemProgress& p, double seconds) {
    int32_t blocks = send ? p.blocksSent : p.blocksReceived;
    long bytes = long(blocks) * 128;
    double rate = seconds > 0 ? bytes / seconds : 0;
    char bar[31] = {};
    if (send && p.blocksTotal > 0) {
        int filled = int(30.0 * blocks / p.blocksTotal);
        for (int i = 0; i < 30; ++i) bar[i] = i < filled ? '#' : '.';
        std::fprintf(stderr, "\r[%s] %d/%d blocks  %ld bytes  %.0f B/s   ", bar, blocks,
                     p.blocksTotal, bytes, rate);
    } else {
        std::fprintf(stderr, "\r%d blocks  %ld bytes  %.0f B/s   ", blocks, bytes, rate);
    }
    std::fflush(stderr);
}

int RunTransfer(bool send, const XModemLineOptions& o, const std::string& file) {
    if (o.port < 0 || o.port > 127) {
        std::fprintf(stderr, "xmodem: --port must be 0..127\n");
        return 2;
    }
    if (int32_t rc = OpenXModemLine(o)) {
        std::fprintf(stderr, "xmodem: cannot open the line (%d: %s)\n", rc,
                     rc == COM_ERR_ARGUMENT ? "bad --tcp HOST:PORT or device path" : "port layer");
        return 1;
    }
    if (send && o.eotWait > 0) XModemTxConfig(o.port, XMODEM_TX_EOT_ACK_WAIT, o.eotWait);
    if (send && o.startWait > 0) XModemTxConfig(o.port, XMODEM_TX_START_WAIT, o.startWait);
    int32_t rc = send ? XModemTxFileStart(o.port, file.c_str())
                      : XModemRxFileStart(o.port, file.c_str());
    if (rc != 0) {
        std::fprintf(stderr, "xmodem: cannot start (%d: %s)\n", rc, XModemStatusText(rc));
        ComClose(o.port);
        return 1;
    }
    std::signal(SIGINT, OnInterrupt);
    auto started = std::chrono::steady_clock::now();
    XModemProgress p{};
    for (;;) {
        if (interrupted.exchange(false)) send ? XModemTxAbort(o.port) : XModemRxAbort(o.port);
        send ? XModemTxStatus(o.port, &p) : XModemRxStatus(o.port, &p);
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        ShowProgress(send, p, seconds);
        if (p.status != 1) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::signal(SIGINT, SIG_DFL);
    // Let the last answer leave before the port goes.
    for (int i = 0; i < 50 && ComGetnTx(o.port) > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ComClose(o.port);
    std::fprintf(stderr, "\n");
    std::printf("xmodem %s: %s (%d)\n", send ? "send" : "recv", XModemStatusText(p.status),
                p.status);
    return p.status == 0 ? 0 : 1;
}

struct Parsed {
    XModemLineOptions line;
    std::string file;
};

void AddDirection(CLI::App& group, bool send) {
    auto parsed = std::make_shared<Parsed>();
    CLI::App* cmd = group.add_subcommand(send ? "send" : "recv",
                                         send ? "send FILE" : "receive into FILE");
    auto* device = cmd->add_option("--device", parsed->line.device, "serial device path");
    auto* tcp = cmd->add_option("--tcp", parsed->line.tcp, "HOST:PORT of a TCP peer");
    device->excludes(tcp);
    tcp->excludes(device);
    cmd->add_option("--rate", parsed->line.rate, "line rate in bit/s")->capture_default_str();
    cmd->add_option("--port", parsed->line.port, "port index 0..127")->capture_default_str();
    if (send) {
        cmd->add_option("--eot-wait", parsed->line.eotWait,
                        "ms to wait for the answer to EOT (lrzsz rx needs about 3000)");
        cmd->add_option("--start-wait", parsed->line.startWait,
                        "ms to wait for the receiver's first NAK");
    }
    cmd->add_option("FILE", parsed->file, "file to send or to write")->required();
    cmd->callback([parsed, send, device, tcp] {
        if (device->count() == 0 && tcp->count() == 0) {
            std::fprintf(stderr, "xmodem: give --device PATH or --tcp HOST:PORT\n");
            std::exit(2);
        }
        std::exit(RunTransfer(send, parsed->line, parsed->file));
    });
}

CommandRegistration registration([](CLI::App& app) {
    CLI::App& group =
        Subcommand(app, "xmodem", "send or receive one file with XMODEM (checksum, 128-byte blocks)");
    AddDirection(group, true);
    AddDirection(group, false);
});

}  // namespace
}  // namespace dirir::tool
