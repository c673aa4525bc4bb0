// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Network master figures, each beside its reference from the same run:
//  - idle masters: wake-ups per second of each, CPU of all (cores), beside
//    as many plain threads asleep in poll() on the same lines;
//  - message round trip with one simulated terminal, on an unpaced pty and on
//    a line paced at 115200, beside a direct reader that writes the same frame
//    and reads the acknowledgement itself;
//  - a network-master transfer of 20,000 bytes in both forms: blocks per
//    second, beside what a 115200 bit/s line carries of its bytes.
// Polling lines are measured in netm_polling.cpp.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DIRir32.h"
#include "common/platform.h"
#include "netm/crc16_arc.h"
#include "netm/netm_state.h"
#include "counting_line.h"
#include "process_figures.h"
#include "pty_pair.h"
#include "terminal_net.h"
#include "test_line.h"

namespace {

using Clock = std::chrono::steady_clock;

using bench::ProcessCpuSeconds;
using bench::RaiseFileLimit;

// CPU cores used and wall seconds over a stretch of sleeping.
struct Usage {
    double cores, seconds;
};
Usage Measure(std::chrono::milliseconds length) {
    const double cpu0 = ProcessCpuSeconds();
    const auto wall0 = Clock::now();
    std::this_thread::sleep_for(length);
    const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
    return {(ProcessCpuSeconds() - cpu0) / wall, wall};
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void Ratio(benchmark::State& state, const char* name, double value, double reference) {
    state.counters[name] = reference > 0 ? value / reference : 0;
}

// ---- idle masters ---------------------------------------------------------

void BM_IdleMasters(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    RaiseFileLimit();
    double wakeups = 0, cores = 0, readers = 0;
    for (auto _ : state) {
        std::vector<std::unique_ptr<dirir::sim::PtyPair>> lines;
        bool ok = true;
        for (int32_t port = 0; port < count && ok; ++port) {
            lines.push_back(std::make_unique<dirir::sim::PtyPair>());
            ok = lines.back()->Ok() && ComSetDevice(port, lines.back()->SlavePath().c_str()) == 0 &&
                 QVnetmOpen(port, 9600, 1024, 1024, 1, 3) == 0;
        }
        if (ok) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));  // workers settled
            const uint64_t passes0 = dirir::NetmWorkerPasses();
            const Usage u = Measure(std::chrono::seconds(2));
            wakeups = double(dirir::NetmWorkerPasses() - passes0) / u.seconds / count;
            cores = u.cores;
        }
        for (int32_t port = 0; port < count; ++port) {
            QVnetmClose(port);
            ComSetDevice(port, "");
        }
        if (!ok) {
            state.SkipWithError("could not open the masters");
            return;
        }
        std::vector<int> fds;
        for (auto& line : lines) fds.push_back(line->SlaveFd());
        readers = bench::SleepingReadersCores(fds, std::chrono::seconds(2));
    }
    state.counters["masters"] = count;
    state.counters["wakeups_per_s_each"] = wakeups;
    state.counters["cpu_cores_all"] = cores;
    state.counters["readers_cpu_cores_all"] = readers;
}
BENCHMARK(BM_IdleMasters)->Arg(1)->Arg(384)->Iterations(1)->Unit(benchmark::kSecond);

// ---- message round trip ---------------------------------------------------

constexpr int32_t kRoundTripPort = 1;
constexpr int kRoundTrips = 300;
const char kText[] = "0123456789";

// The library's frame of a ten-byte message to terminal 1 with sequence 0
// (never taken for a repeat), as a direct reader sends it.
std::vector<uint8_t> MessageFrame() {
    std::vector<uint8_t> f = {0x01, 1, 2, 0, 10, 0};
    const uint16_t h = dirir::Crc16Arc(f.data(), f.size());
    f.push_back(uint8_t(h & 0xFF));
    f.push_back(uint8_t(h >> 8));
    f.insert(f.end(), kText, kText + 10);
    const uint16_t d = dirir::Crc16Arc(reinterpret_cast<const uint8_t*>(kText), 10);
    f.push_back(uint8_t(d & 0xFF));
    f.push_back(uint8_t(d >> 8));
    return f;
}

int OpenRaw(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    return fd;
}

// Median ms from writing the frame to reading the acknowledgement, on the
// line's own device: the best any reader can do on that line.
double DirectReaderMs(const std::string& device) {
    const int fd = OpenRaw(device);
    if (fd < 0) return 0;
    const std::vector<uint8_t> frame = MessageFrame();
    std::vector<double> ms;
    for (int i = 0; i < kRoundTrips; ++i) {
        const auto start = Clock::now();
        if (write(fd, frame.data(), frame.size()) != ssize_t(frame.size())) break;
        uint8_t ack = 0;
        pollfd p{fd, POLLIN, 0};
        while (ack != 0x06) {
            if (poll(&p, 1, 2000) <= 0 || read(fd, &ack, 1) != 1) {
                close(fd);
                return 0;
            }
        }
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    close(fd);
    return Median(ms);
}

// Waits for the transaction just started to end, looking every 50 us, so the
// figure is the engine's and not QVnetmWaitCom's.
int32_t SpinUntilDone(int32_t port) {
    for (;;) {
        const int32_t s = QVnetmComStatus(port);
        if (s == 2) return 0;
        if (s == 3) return QVnetmComError(port);
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

// Median ms of a message round trip through a master on the device.
double MasterMs(const std::string& device) {
    if (ComSetDevice(kRoundTripPort, device.c_str()) != 0 ||
        QVnetmOpen(kRoundTripPort, 115200, 4096, 65536, 1, 3) != 0)
        return 0;
    std::vector<double> ms;
    for (int i = 0; i < kRoundTrips; ++i) {
        const auto start = Clock::now();
        int32_t rc = QVnetmTxMsg(kRoundTripPort, 1, kText, 10);
        if (rc == 0) rc = SpinUntilDone(kRoundTripPort);
        if (rc != 0) break;
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    QVnetmClose(kRoundTripPort);
    ComSetDevice(kRoundTripPort, "");
    return ms.size() == size_t(kRoundTrips) ? Median(ms) : 0;
}

void ReportRoundTrip(benchmark::State& state, double direct, double master) {
    state.counters["direct_median_ms"] = direct;
    state.counters["master_median_ms"] = master;
    Ratio(state, "master_vs_direct", master, direct);
    if (direct == 0 || master == 0) state.SkipWithError("a round trip failed");
}

void BM_MessageRoundTripPty(benchmark::State& state) {
    dirir::sim::TerminalNetwork net(1);
    if (!net.StartPty()) {
        state.SkipWithError("no simulated network");
        return;
    }
    double direct = 0, master = 0;
    for (auto _ : state) {
        direct = DirectReaderMs(net.SlavePath());
        master = MasterMs(net.SlavePath());
    }
    ReportRoundTrip(state, direct, master);
}
BENCHMARK(BM_MessageRoundTripPty)->Iterations(1)->Unit(benchmark::kSecond);

void BM_MessageRoundTripPaced115200(benchmark::State& state) {
    dirir::sim::PtyLine line;
    dirir::sim::TerminalNetwork net(1);
    if (!line.Ok() || !net.StartFd(line.PeerSide().MasterFd())) {
        state.SkipWithError("no paced line");
        return;
    }
    line.Line().SetProfile(dirir::sim::kToPeer, {.baud = 115200});
    line.Line().SetProfile(dirir::sim::kToLibrary, {.baud = 115200});
    const std::string device = line.LibrarySide().SlavePath();
    double direct = 0, master = 0;
    for (auto _ : state) {
        direct = DirectReaderMs(device);
        master = MasterMs(device);
    }
    ReportRoundTrip(state, direct, master);
}
BENCHMARK(BM_MessageRoundTripPaced115200)->Iterations(1)->Unit(benchmark::kSecond);

// ---- network-master transfer -------------------------------------------------

constexpr int32_t kTransferPort = 2;
constexpr size_t kTransferBytes = 20000;

// One transfer of 20,000 bytes to terminal 1: blocks per second (0 on
// failure), and the bytes that went over the line.
struct TransferFigures {
    double blocksPerS = 0;
    uint64_t lineBytes = 0;
};
TransferFigures Transfer(const std::string& device, const std::string& file, bool started) {
    static bench::CountingLine counting;
    dirir::NetmSetLineForMasters(&counting);
    const bool open = ComSetDevice(kTransferPort, device.c_str()) == 0 &&
                      QVnetmOpen(kTransferPort, 115200, 4096, 65536, 1, 3) == 0;
    dirir::NetmSetLineForMasters(nullptr);
    if (!open) return {};
    const uint64_t bytes0 = counting.bytes;
    const auto start = Clock::now();
    int32_t rc;
    if (started) {
        rc = QVnetmTxFileStart(kTransferPort, 1, file.c_str(), 7, nullptr);
        NetmTransferInfo info{};
        do {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            QVnetmTransferStatus(kTransferPort, &info);
        } while (rc == 0 && info.active);
        if (rc == 0) rc = info.result;
    } else {
        rc = QVnetmTxFile(nullptr, kTransferPort, 1, file.c_str(), 7);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const uint64_t bytes = counting.bytes - bytes0;
    QVnetmClose(kTransferPort);
    ComSetDevice(kTransferPort, "");
    const double blocks = double((kTransferBytes + 127) / 128 + 1);  // and the end block
    return rc == 0 ? TransferFigures{blocks / seconds, bytes} : TransferFigures{};
}

void BM_TransferBlocks(benchmark::State& state) {
    const bool started = state.range(0) != 0;
    dirir::sim::TerminalNetwork net(1);
    const std::string file = std::string(DIRIR_BINARY_DIR) + "/bench_transfer.bin";
    if (FILE* f = std::fopen(file.c_str(), "wb")) {
        for (size_t i = 0; i < kTransferBytes; ++i) std::fputc(int(i * 7 % 251), f);
        std::fclose(f);
    }
    if (!net.StartPty()) {
        state.SkipWithError("no simulated network");
        return;
    }
    TransferFigures t;
    for (auto _ : state) t = Transfer(net.SlavePath(), file, started);
    std::remove(file.c_str());
    const double blocks = double((kTransferBytes + 127) / 128 + 1);
    // Ten bit times a byte at 115200 bit/s, both directions one after another.
    const double lineSeconds = double(t.lineBytes) * 10.0 / 115200.0;
    const double lineBlocksPerS = lineSeconds > 0 ? blocks / lineSeconds : 0;
    state.SetLabel(started ? "started" : "blocking");
    state.counters["blocks_per_s"] = t.blocksPerS;
    state.counters["line_115200_blocks_per_s"] = lineBlocksPerS;
    Ratio(state, "vs_line_115200", t.blocksPerS, lineBlocksPerS);
    if (t.blocksPerS == 0) state.SkipWithError("a transfer failed");
}
BENCHMARK(BM_TransferBlocks)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
