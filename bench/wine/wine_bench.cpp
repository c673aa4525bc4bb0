// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The DLL under Wine on COM ports (Unix ptys bound with ComSetDevice) beside
// the same work over TCP to 127.0.0.1, and XMODEM beside lrzsz on Linux: each
// figure is printed beside its reference from the same run.
//   bench_wine [--quick] [--wineserver PID]
// The peers are the plain build's simulators, socat, lrzsz and python3, run
// as Linux programs (linux_peer.h). Context switches are the Linux counts of
// this process's threads and of the wineserver (PID), which serves every
// Windows call a Wine process makes.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "DIRir32.h"
#include "win32/linux_peer.h"

using namespace dirir::test;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kFailed = -1e9;  // a figure that could not be measured
bool gQuick = false;
std::string gOnly;        // --only idle|rt|rx|xm: one figure
std::string gWineServer;  // its Linux process id, or ""

double Ms(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// This process's Linux process id (Wine's drive Z: is the Unix root).
std::string LinuxPid() {
    FILE* f = std::fopen("Z:\\proc\\self\\stat", "r");
    if (!f) return "";
    unsigned long pid = 0;
    const bool ok = std::fscanf(f, "%lu", &pid) == 1;
    std::fclose(f);
    return ok ? std::to_string(pid) : "";
}

// Voluntary and forced context switches of every thread of this process and
// of the wineserver, counted by a Linux peer (Wine opens no file under a
// /proc/<pid>/task/ folder). The peer runs before and after a measured time,
// not within it.
uint64_t Switches() {
    static const std::string self = LinuxPid();
    if (self.empty()) return 0;
    PeerDir dir;
    std::string tasks = "/proc/" + self + "/task/*/status";
    if (!gWineServer.empty()) tasks += " /proc/" + gWineServer + "/task/*/status";
    LinuxPeer peer(dir, "count",
                   "cat " + tasks + " 2>/dev/null | awk '/ctxt_switches/ {s += $2} END {print s}'");
    const std::string n = peer.FirstLine(10000);
    peer.Wait(10000);
    return std::strtoull(n.c_str(), nullptr, 10);
}

// Switches per second while the open masters sit idle.
double IdleSwitchesPerSecond() {
    Sleep(300);  // the workers settle into their waits
    const uint64_t before = Switches();
    const auto start = Clock::now();
    Sleep(gQuick ? 1000 : 3000);
    const double seconds = Ms(start) / 1000;
    return double(Switches() - before) / seconds;
}

constexpr int kIdleMasters = 32;
constexpr int32_t kFirstIdlePort = 100;

double IdleCom() {
    PeerDir dir;
    std::string script;
    for (int i = 0; i < kIdleMasters; ++i)
        script += "socat pty,raw,echo=0,link=a" + std::to_string(i) + " pty,raw,echo=0,link=b" +
                  std::to_string(i) + " &\n";
    for (int i = 0; i < kIdleMasters; ++i) script += "published a" + std::to_string(i) + "\n";
    LinuxPeer peer(dir, "socat", script + "wait");
    int opened = 0;
    for (int i = 0; i < kIdleMasters; ++i) {
        const std::string device = peer.Device("a" + std::to_string(i), 10000);
        if (device.empty() || ComSetDevice(kFirstIdlePort + i, device.c_str()) != 0) break;
        if (QVnetmOpen(kFirstIdlePort + i, 115200, 4096, 4096, 1, 3) != 0) break;
        ++opened;
    }
    const double rate = opened == kIdleMasters ? IdleSwitchesPerSecond() : kFailed;
    for (int i = 0; i < opened; ++i) QVnetmClose(kFirstIdlePort + i);
    for (int i = 0; i < kIdleMasters; ++i) ComSetDevice(kFirstIdlePort + i, "");
    return rate;
}

// A listener that takes every connection and says nothing.
const char kSilentListener[] =
    "exec python3 -c 'import socket,sys\n"
    "s=socket.socket(); s.bind((\"127.0.0.1\",0)); s.listen(64)\n"
    "print(\"tcp 127.0.0.1:%d\" % s.getsockname()[1]); sys.stdout.flush()\n"
    "kept=[]\n"
    "while True: kept.append(s.accept())'";

double IdleTcp() {
    PeerDir dir;
    LinuxPeer peer(dir, "listener", kSilentListener);
    unsigned tcpPort = 0;
    if (std::sscanf(peer.FirstLine(20000).c_str(), "tcp 127.0.0.1:%u", &tcpPort) != 1)
        return kFailed;
    int opened = 0;
    for (int i = 0; i < kIdleMasters; ++i) {
        if (ComSetAddress(kFirstIdlePort + i, COM_ADDRESS_TCP, "127.0.0.1", int32_t(tcpPort)))
            break;
        if (QVnetmOpen(kFirstIdlePort + i, 115200, 4096, 4096, 1, 3) != 0) break;
        ++opened;
    }
    const double rate = opened == kIdleMasters ? IdleSwitchesPerSecond() : kFailed;
    for (int i = 0; i < opened; ++i) QVnetmClose(kFirstIdlePort + i);
    for (int i = 0; i < kIdleMasters; ++i)
        ComSetAddress(kFirstIdlePort + i, COM_ADDRESS_TCP, "", 0);
    return rate;
}

// ---- a master on one simulated terminal network, over a pty or TCP ----

constexpr int32_t kMasterPort = 60;
constexpr size_t kReceptionBytes = 20000;

struct Network {
    PeerDir dir;
    std::unique_ptr<LinuxPeer> peer;
    bool open = false;

    explicit Network(bool tcp) {
        WriteBytes(dir.Windows("kept.bin"), Pattern(kReceptionBytes, 11));
        const std::string tool = LinuxTool();
        if (tool.empty()) return;
        peer = std::make_unique<LinuxPeer>(dir, "terminals",
                                           "exec " + tool + " sim terminals " +
                                               (tcp ? "--tcp 0" : "--pty") +
                                               " --count 1 --file 1:3:kept.bin");
        const std::string line = peer->FirstLine(20000);
        unsigned tcpPort = 0;
        if (tcp) {
            if (std::sscanf(line.c_str(), "tcp 127.0.0.1:%u", &tcpPort) != 1) return;
            if (ComSetAddress(kMasterPort, COM_ADDRESS_TCP, "127.0.0.1", int32_t(tcpPort))) return;
        } else {
            if (line.rfind("/dev/", 0) != 0) return;
            if (ComSetDevice(kMasterPort, WineDevice(line).c_str()) != 0) return;
        }
        open = QVnetmOpen(kMasterPort, 115200, 4096, 65536, 1, 3) == 0;
    }
    ~Network() {
        if (open) QVnetmClose(kMasterPort);
        ComSetDevice(kMasterPort, "");
        ComSetAddress(kMasterPort, COM_ADDRESS_TCP, "", 0);
    }
};

struct RoundTrips {
    double median = kFailed, p99 = kFailed;
};

// ms of a ten-byte message's round trip (send, acknowledgement).
RoundTrips MeasureRoundTrips(bool tcp) {
    Network net(tcp);
    if (!net.open) return {};
    std::vector<double> ms;
    const int rounds = gQuick ? 100 : 400;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        // As a host sees it: the wait for the transaction's end included.
        int32_t rc = QVnetmTxMsg(kMasterPort, 1, "0123456789", 10);
        if (rc == 0) rc = QVnetmWaitCom(kMasterPort);
        if (rc != 0) return {};
        ms.push_back(Ms(start));
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[ms.size() * 99 / 100]};
}

// ms per block of a 20,000-byte reception from the terminal (blocking form).
double ReceptionMsPerBlock(bool tcp) {
    Network net(tcp);
    if (!net.open) return kFailed;
    const auto start = Clock::now();
    const int32_t rc =
        QVnetmRxFile(nullptr, kMasterPort, 1, net.dir.Windows("back.bin").c_str(), 3);
    const double ms = Ms(start);
    if (rc != 0 || ReadBytes(net.dir.Windows("back.bin")).size() < kReceptionBytes) return kFailed;
    return ms / double((kReceptionBytes + 127) / 128 + 1);  // and the end block
}

// ---- XMODEM 64 KiB ----

constexpr int32_t kXModemPort = 61;
constexpr size_t kXModemBytes = 65536;

// ms of our receiver taking 64 KiB from lrzsz's sx on a pty.
double XModemReceiverMs() {
    PeerDir dir;
    WriteBytes(dir.Windows("in.bin"), Pattern(kXModemBytes, 12));
    LinuxPeer peer(dir, "sx",
                   "socat pty,raw,echo=0,wait-slave,link=line SYSTEM:'sx -X -b -q in.bin' &\n"
                   "published line; wait $!");
    const std::string line = peer.Device("line", 10000);
    if (line.empty() || ComSetDevice(kXModemPort, line.c_str()) != 0) return kFailed;
    double ms = kFailed;
    if (ComOpen(kXModemPort, 115200, 8, 1, 0, 0, 0, 4096, 4096) == 0) {
        XModemRxConfig(kXModemPort, XMODEM_RX_START_NAK_INTERVAL, 1000);
        const auto start = Clock::now();
        if (XModemRxFileStart(kXModemPort, dir.Windows("out.bin").c_str()) == 0) {
            XModemProgress p{};
            do {
                Sleep(1);
                XModemRxStatus(kXModemPort, &p);
            } while (p.status == 1 && Ms(start) < 60000);
            if (p.status == 0) ms = Ms(start);
        }
        XModemRxAbort(kXModemPort);
        ComClose(kXModemPort);
        XModemRxConfig(kXModemPort, XMODEM_RX_START_NAK_INTERVAL, 10000);
    }
    ComSetDevice(kXModemPort, "");
    return ms;
}

// ms of lrzsz's sx to rx on a Linux pty pair, from the same start.
double LrzszMs() {
    PeerDir dir;
    WriteBytes(dir.Windows("in.bin"), Pattern(kXModemBytes, 12));
    LinuxPeer peer(dir, "lrzsz",
                   "s=$(date +%s%N)\n"
                   "socat SYSTEM:'sx -X -b -q in.bin',pty,raw,echo=0 "
                   "SYSTEM:'rx -X -b -q out.bin',pty,raw,echo=0\n"
                   "e=$(date +%s%N); echo $(( (e - s) / 1000 ))");
    const std::string us = peer.FirstLine(60000);
    return us.empty() ? kFailed : std::atof(us.c_str()) / 1000;
}

void Row(const char* figure, double value, const char* unit, double reference,
         const char* referenceName, const char* goal) {
    if (value == kFailed || reference == kFailed) {
        std::printf("%-46s failed (%s)\n", figure, value == kFailed ? "measured" : "reference");
        return;
    }
    std::printf("%-46s %9.2f %-6s %s %9.2f   goal %s\n", figure, value, unit, referenceName,
                reference, goal);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) gQuick = true;
        if (std::strcmp(argv[i], "--wineserver") == 0 && i + 1 < argc) gWineServer = argv[++i];
        if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) gOnly = argv[++i];
    }
    if (LinuxTool().empty()) {
        std::printf("bench_wine: the plain build's peers are needed (DIRIR_LINUX_BUILD)\n");
        return 1;
    }
    auto wanted = [](const char* name) { return gOnly.empty() || gOnly == name; };
    if (wanted("idle")) {
        // What Wine and the process cost by themselves is measured too, so
        // the masters' own share shows.
        const double none = IdleSwitchesPerSecond(), idleCom = IdleCom(), idleTcp = IdleTcp();
        Row("32 idle masters, context switches/s: COM", idleCom, "/s", idleTcp, "TCP", "< 32");
        Row("  the same, over no master open: COM", idleCom == kFailed ? kFailed : idleCom - none,
            "/s", idleTcp == kFailed ? kFailed : idleTcp - none, "TCP", "< 32");
        Row("  no master open", none, "/s", none, "(same)", "-");
    }
    if (wanted("rt")) {
        const RoundTrips com = MeasureRoundTrips(false), tcp = MeasureRoundTrips(true);
        Row("round trip p99: COM", com.p99, "ms", tcp.p99, "TCP", "<= 1.5 x TCP");
        Row("  (median: COM", com.median, "ms", tcp.median, "TCP", "-)");
        if (com.p99 != kFailed && tcp.p99 > 0)
            std::printf("%-46s %9.2f x\n", "  round trip p99 COM / TCP", com.p99 / tcp.p99);
    }
    if (wanted("rx")) {
        const double rxCom = ReceptionMsPerBlock(false), rxTcp = ReceptionMsPerBlock(true);
        Row("20,000-byte reception, ms a block: COM", rxCom, "ms", rxTcp, "TCP", "<= 2 / <= 2");
    }
    if (wanted("xm")) {
        const double xm = XModemReceiverMs(), lrzsz = LrzszMs();
        Row("XMODEM 64 KiB into our receiver on COM", xm, "ms", lrzsz, "lrzsz", "<= 1.2 x lrzsz");
        if (xm != kFailed && lrzsz > 0)
            std::printf("%-46s %9.2f x\n", "  XMODEM COM / lrzsz", xm / lrzsz);
    }
    return 0;
}
