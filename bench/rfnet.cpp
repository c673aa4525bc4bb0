// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Radio link figures, each beside its reference from the same run:
//  - command round trips with the simulated base station over a pty at
//    38400 bit/s: commands per second and the median reply time, beside the
//    time the bytes of one exchange take on a 38400 bit/s line;
//  - 384 idle open links (opened against simulated stations that are then
//    stopped, so only the links' workers run): wake-ups per second of each
//    link and the CPU of all of them, beside as many plain threads asleep in
//    poll() on the same lines.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "DIRir32.h"
#include "base_station.h"
#include "common/platform.h"
#include "counting_line.h"
#include "process_figures.h"
#include "pty_pair.h"
#include "rfnet/rfnet_state.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace sim = dirir::sim;

using bench::ProcessCpuSeconds;
using bench::RaiseFileLimit;

// The figures, printed side by side with their references at the end.
struct Figures {
    double commandsPerS = 0, medianMs = 0, lineMs = 0;
    double wakeUpsPerLink = 0, cores = 0, readersCores = 0;
};
Figures figures;

constexpr int kRoundTripRate = 38400;

// Waits for the reply to the command just queued, without RFnetWaitResult's
// 10 ms pauses.
int32_t SpinForReply(int32_t port, int32_t kind, void* record) {
    auto start = Clock::now();
    while (Clock::now() - start < std::chrono::seconds(6)) {
        if (RFnetGetResult(port, record) == kind) return kind;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return -1;
}

void BM_CommandRoundTrip(benchmark::State& state) {
    constexpr int32_t kPort = 1;
    sim::PtyPair pty;
    sim::BaseStation base(kRoundTripRate);
    static bench::CountingLine counting;
    dirir::SetLineForLinks(&counting);
    const bool open = pty.Ok() && base.Start(pty) &&
                      ComSetDevice(kPort, pty.SlavePath().c_str()) == 0 &&
                      RFnetOpen(kPort, kRoundTripRate, 4096, 4096, 3) == 0;
    dirir::SetLineForLinks(nullptr);
    if (!open) {
        state.SkipWithError("no simulated base station");
        return;
    }
    std::vector<double> ms;
    RFnetTermInfoRec info{};
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the opening's last bytes
    const uint64_t bytes0 = counting.bytes;
    for (auto _ : state) {
        auto start = Clock::now();
        if (RFnetTermInfo(kPort, 5) != 0 || SpinForReply(kPort, RFNET_KIND_RTS, &info) < 0) {
            state.SkipWithError("no reply");
            break;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        state.SetIterationTime(ms.back() / 1000.0);
    }
    if (!ms.empty()) {
        double total = 0;
        for (double v : ms) total += v;
        std::sort(ms.begin(), ms.end());
        figures.commandsPerS = 1000.0 * double(ms.size()) / total;
        figures.medianMs = ms[ms.size() / 2];
        // Ten bit times a byte: command, acknowledgements and reply one after another.
        figures.lineMs =
            double(counting.bytes - bytes0) / double(ms.size()) * 10.0 * 1000.0 / kRoundTripRate;
        state.counters["commands_per_s"] = figures.commandsPerS;
        state.counters["median_ms"] = figures.medianMs;
        state.counters["line_ms"] = figures.lineMs;
        state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    }
    RFnetClose(kPort);
    base.Stop();
    ComSetDevice(kPort, "");
}

void BM_IdleLinks(benchmark::State& state) {
    const int links = int(state.range(0));
    RaiseFileLimit();
    std::vector<std::unique_ptr<sim::PtyPair>> ptys;
    std::atomic<int> failed{0};
    // Opened in batches, each against a station of its own that is stopped
    // once its link is open (the pty stays, so the line is quiet, not dead).
    constexpr int kBatch = 32;
    for (int first = 0; first < links; first += kBatch) {
        int count = std::min(kBatch, links - first);
        std::vector<std::unique_ptr<sim::BaseStation>> bases;
        std::vector<std::thread> openers;
        for (int i = 0; i < count; ++i) {
            ptys.push_back(std::make_unique<sim::PtyPair>());
            bases.push_back(std::make_unique<sim::BaseStation>(19200));
            int32_t port = first + i;
            if (!ptys.back()->Ok() || !bases.back()->Start(*ptys.back()) ||
                ComSetDevice(port, ptys.back()->SlavePath().c_str()) != 0) {
                failed++;
                continue;
            }
            openers.emplace_back([port, &failed] {
                if (RFnetOpen(port, 19200, 1024, 1024, 3) != 0) failed++;
            });
        }
        for (std::thread& t : openers) t.join();
        for (auto& base : bases) base->Stop();
    }
    if (failed > 0) {
        state.SkipWithError("not every link opened");
    } else {
        // The timers the opening armed run out within a second.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        for (auto _ : state) {
            uint64_t wakeUps0 = 0;
            for (int port = 0; port < links; ++port) wakeUps0 += dirir::FindLink(port)->wakeUps;
            double cpu0 = ProcessCpuSeconds();
            auto start = Clock::now();
            std::this_thread::sleep_for(std::chrono::seconds(3));
            double wall = std::chrono::duration<double>(Clock::now() - start).count();
            double cpu = ProcessCpuSeconds() - cpu0;
            uint64_t wakeUps = 0;
            for (int port = 0; port < links; ++port) wakeUps += dirir::FindLink(port)->wakeUps;
            figures.wakeUpsPerLink = double(wakeUps - wakeUps0) / wall / links;
            figures.cores = cpu / wall;
            state.counters["wakeups_per_s_per_link"] = figures.wakeUpsPerLink;
            state.counters["cores_all"] = figures.cores;
        }
    }
    for (int port = 0; port < links; ++port) {
        RFnetClose(port);
        ComSetDevice(port, "");
    }
    if (failed == 0) {
        std::vector<int> fds;
        for (auto& pty : ptys) fds.push_back(pty->SlaveFd());
        figures.readersCores = bench::SleepingReadersCores(fds, std::chrono::seconds(3));
        state.counters["readers_cores_all"] = figures.readersCores;
    }
}

void Register() {
    benchmark::RegisterBenchmark("RadioRoundTrip", BM_CommandRoundTrip)
        ->UseManualTime()
        ->Iterations(100)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("RadioIdleLinks", BM_IdleLinks)
        ->Arg(384)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
}

double Ratio(double value, double reference) {
    return reference > 0 ? value / reference : 0;
}

}  // namespace

int main(int argc, char** argv) {
    Register();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const Figures& f = figures;
    std::printf("\nRadio link beside its references (ratio = link / reference)\n");
    std::printf(
        "  command round trip, median      %8.2f ms  line time of its bytes %8.2f ms  x%.2f\n",
        f.medianMs, f.lineMs, Ratio(f.medianMs, f.lineMs));
    std::printf("  commands per second             %8.1f\n", f.commandsPerS);
    std::printf("  384 idle links, wake-ups/s each %8.3f     (target < 1)\n", f.wakeUpsPerLink);
    std::printf(
        "  384 idle links, cores in all    %8.4f     sleeping readers %8.4f  (target < 0.01)\n",
        f.cores, f.readersCores);
    return 0;
}
