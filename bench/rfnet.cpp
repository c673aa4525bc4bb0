// Radio link figures, each measured twice in the same run: with the worker
// that waits on its line (the library as it is) and with the old fixed 40 ms
// radio cycle (SetFixedCycleEngines), so every figure has its reference
// beside it:
//  - command round trips with the simulated base station over a pty:
//    commands per second and the median reply time;
//  - 384 idle open links (opened against simulated stations that are then
//    stopped, so only the links' workers run): wake-ups per second of each
//    link and the CPU of all of them, in cores.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "DIRir32.h"
#include "engine_mode.h"
#include "base_station.h"
#include "common/platform.h"
#include "pty_pair.h"
#include "rfnet/rfnet_state.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace sim = dirir::sim;

struct Mode {
    const char* name;
    bool fixed;
};
constexpr Mode kModes[] = {{"fixed 40 ms cycle", true}, {"wait on the line", false}};

using bench::EngineMode;
using bench::ProcessCpuSeconds;
using bench::RaiseFileLimit;

// Figures of both modes, printed side by side at the end.
struct Figures {
    double commandsPerS = 0, medianMs = 0;
    double wakeUpsPerLink = 0, cores = 0;
};
Figures figures[2];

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

void BM_CommandRoundTrip(benchmark::State& state, int mode) {
    constexpr int32_t kPort = 1;
    EngineMode engine(kModes[mode].fixed);
    sim::PtyPair pty;
    sim::BaseStation base(38400);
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
        figures[mode].commandsPerS = 1000.0 * double(ms.size()) / total;
        figures[mode].medianMs = ms[ms.size() / 2];
        state.counters["commands_per_s"] = figures[mode].commandsPerS;
        state.counters["median_ms"] = figures[mode].medianMs;
        state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    }
    RFnetClose(kPort);
    base.Stop();
    ComSetDevice(kPort, "");
}

void BM_IdleLinks(benchmark::State& state, int mode) {
    const int links = int(state.range(0));
    RaiseFileLimit();
    EngineMode engine(kModes[mode].fixed);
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
            figures[mode].wakeUpsPerLink = double(wakeUps - wakeUps0) / wall / links;
            figures[mode].cores = cpu / wall;
            state.counters["wakeups_per_s_per_link"] = figures[mode].wakeUpsPerLink;
            state.counters["cores_all"] = figures[mode].cores;
        }
    }
    for (int port = 0; port < links; ++port) {
        RFnetClose(port);
        ComSetDevice(port, "");
    }
}

void Register() {
    for (int mode = 0; mode < 2; ++mode) {
        const char* suffix = kModes[mode].fixed ? "/fixed_cycle" : "/line_wait";
        benchmark::RegisterBenchmark((std::string("RadioRoundTrip") + suffix).c_str(),
                                     BM_CommandRoundTrip, mode)
            ->UseManualTime()
            ->Iterations(100)
            ->Unit(benchmark::kMillisecond);
    }
    for (int mode = 0; mode < 2; ++mode) {
        const char* suffix = kModes[mode].fixed ? "/fixed_cycle" : "/line_wait";
        benchmark::RegisterBenchmark((std::string("RadioIdleLinks") + suffix).c_str(), BM_IdleLinks,
                                     mode)
            ->Arg(384)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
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
    const Figures& old = figures[0];
    const Figures& now = figures[1];
    std::printf("\nRadio link, %s beside %s (ratio = now / before)\n", kModes[1].name,
                kModes[0].name);
    std::printf("  command round trip, median      %8.2f ms  %8.2f ms   x%.3f\n", now.medianMs,
                old.medianMs, Ratio(now.medianMs, old.medianMs));
    std::printf("  commands per second             %8.1f     %8.1f      x%.2f\n", now.commandsPerS,
                old.commandsPerS, Ratio(now.commandsPerS, old.commandsPerS));
    std::printf("  384 idle links, wake-ups/s each %8.3f     %8.3f      x%.4f  (target < 1)\n",
                now.wakeUpsPerLink, old.wakeUpsPerLink,
                Ratio(now.wakeUpsPerLink, old.wakeUpsPerLink));
    std::printf("  384 idle links, cores in all    %8.4f     %8.4f      x%.4f  (target < 0.01)\n",
                now.cores, old.cores, Ratio(now.cores, old.cores));
    return 0;
}
