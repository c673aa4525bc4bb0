// Radio link figures:
//  - command round trips with the simulated base station over a pty:
//    commands per second and the median reply time, beside the bound the
//    40 ms radio cycle sets (the worker takes a reply at its next cycle, and
//    the next frame goes out when the worker concludes the last one);
//  - CPU time per second of wall time used by 1 and 384 idle open links
//    (opened against simulated stations that are then stopped, so only the
//    links' workers run).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "DIRir32.h"
#include "base_station.h"
#include "pty_pair.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kRadioCycleMs = 40;

// Waits for the reply to the command just queued, without RFnetWaitResult's
// 10 ms pauses.
int32_t SpinForReply(int32_t port, int32_t kind, void* record) {
    auto start = Clock::now();
    while (Clock::now() - start < std::chrono::seconds(6)) {
        if (RFnetGetResult(port, record) == kind) return kind;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return -1;
}

void BM_CommandRoundTrip(benchmark::State& state) {
    constexpr int32_t kPort = 1;
    dirir::sim::PtyPair pty;
    dirir::sim::BaseStation base(38400);
    if (!pty.Ok() || !base.Start(pty) || ComSetDevice(kPort, pty.SlavePath().c_str()) != 0 ||
        RFnetOpen(kPort, 38400, 4096, 4096, 3) != 0) {
        state.SkipWithError("no simulated base station");
        return;
    }
    std::vector<double> ms;
    RFnetTermInfoRec info{};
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
        state.counters["commands_per_s"] = 1000.0 * double(ms.size()) / total;
        state.counters["median_ms"] = ms[ms.size() / 2];
        state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
        state.counters["cycle_bound_ms"] = kRadioCycleMs;
        state.counters["cycle_bound_per_s"] = 1000.0 / kRadioCycleMs;
    }
    RFnetClose(kPort);
    base.Stop();
    ComSetDevice(kPort, "");
}
BENCHMARK(BM_CommandRoundTrip)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_IdleLinks(benchmark::State& state) {
    const int links = int(state.range(0));
    std::vector<std::unique_ptr<dirir::sim::PtyPair>> ptys;
    std::atomic<int> failed{0};
    // Opened in batches, each against a station of its own that is stopped
    // once its link is open.
    constexpr int kBatch = 32;
    for (int first = 0; first < links; first += kBatch) {
        int count = std::min(kBatch, links - first);
        std::vector<std::unique_ptr<dirir::sim::BaseStation>> bases;
        std::vector<std::thread> openers;
        for (int i = 0; i < count; ++i) {
            ptys.push_back(std::make_unique<dirir::sim::PtyPair>());
            bases.push_back(std::make_unique<dirir::sim::BaseStation>(19200));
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
        for (auto _ : state) {
            double cpu = ProcessCpuSeconds();
            auto start = Clock::now();
            std::this_thread::sleep_for(std::chrono::seconds(2));
            double wall = std::chrono::duration<double>(Clock::now() - start).count();
            state.counters["cpu_ms_per_s"] = 1000.0 * (ProcessCpuSeconds() - cpu) / wall;
            state.counters["cpu_ms_per_s_per_link"] =
                1000.0 * (ProcessCpuSeconds() - cpu) / wall / links;
        }
    }
    for (int port = 0; port < links; ++port) {
        RFnetClose(port);
        ComSetDevice(port, "");
    }
}
BENCHMARK(BM_IdleLinks)->Arg(1)->Arg(384)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
