// Network master figures:
//  - poll and message round trips over a pty with one simulated terminal:
//    transactions per second, median and 99th percentile, beside the bound
//    the 10 ms worker cycle sets (an answer waits up to one cycle for the
//    worker to take it);
//  - CPU time per second of wall time used by 1, 32 and 384 idle open masters
//    (each on a pty with nothing on the other end).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "DIRir32.h"
#include "pty_pair.h"
#include "terminal_net.h"

namespace {

using Clock = std::chrono::steady_clock;

// Waits for the transaction just started to end, without QVnetmWaitCom's
// 50 ms pauses; the link status goes to 2 or 3.
int32_t SpinUntilDone(int32_t port) {
    for (;;) {
        int32_t s = QVnetmComStatus(port);
        if (s == 2) return 0;
        if (s == 3) return QVnetmComError(port);
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

void Percentiles(benchmark::State& state, std::vector<double>& ms) {
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    state.counters["cycle_bound_ms"] = 10;  // worst wait for the worker to take the answer
    double total = 0;
    for (double v : ms) total += v;
    state.counters["transactions_per_s"] = 1000.0 * static_cast<double>(ms.size()) / total;
}

void RoundTrip(benchmark::State& state, bool poll) {
    constexpr int32_t kPort = 1;
    dirir::sim::TerminalNetwork net(1);
    if (!net.StartPty() || ComSetDevice(kPort, net.SlavePath().c_str()) != 0 ||
        QVnetmOpen(kPort, 115200, 4096, 65536, 1, 3) != 0) {
        state.SkipWithError("no simulated network");
        return;
    }
    net.SetPollValue(1, 5);
    const char text[] = "0123456789";
    std::vector<double> ms;
    for (auto _ : state) {
        auto start = Clock::now();
        int32_t rc = poll ? QVnetmTxMsgPoll(kPort, 1) : QVnetmTxMsg(kPort, 1, text, 10);
        if (rc == 0) rc = SpinUntilDone(kPort);
        if (rc != 0) {
            state.SkipWithError("transaction failed");
            break;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        state.SetIterationTime(ms.back() / 1000.0);
    }
    Percentiles(state, ms);
    QVnetmClose(kPort);
    ComSetDevice(kPort, "");
}

void BM_PollRoundTrip(benchmark::State& state) { RoundTrip(state, true); }
void BM_MessageRoundTrip(benchmark::State& state) { RoundTrip(state, false); }
BENCHMARK(BM_PollRoundTrip)->UseManualTime()->Iterations(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MessageRoundTrip)->UseManualTime()->Iterations(400)->Unit(benchmark::kMillisecond);

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void BM_IdleMasters(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);

    std::vector<std::unique_ptr<dirir::sim::PtyPair>> lines;
    for (int32_t port = 0; port < count; ++port) {
        lines.push_back(std::make_unique<dirir::sim::PtyPair>());
        if (!lines.back()->Ok() || ComSetDevice(port, lines.back()->SlavePath().c_str()) != 0 ||
            QVnetmOpen(port, 9600, 1024, 1024, 1, 3) != 0) {
            state.SkipWithError("could not open the masters");
            for (int32_t p = 0; p <= port; ++p) QVnetmClose(p);
            return;
        }
    }
    double cpuPerSecond = 0;
    for (auto _ : state) {
        double cpu0 = ProcessCpuSeconds();
        auto wall0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
        cpuPerSecond = (ProcessCpuSeconds() - cpu0) / wall;
    }
    state.counters["masters"] = count;
    state.counters["cpu_ms_per_s"] = cpuPerSecond * 1000.0;
    state.counters["cpu_us_per_s_per_master"] = cpuPerSecond * 1e6 / count;
    for (int32_t port = 0; port < count; ++port) {
        QVnetmClose(port);
        ComSetDevice(port, "");
    }
}
BENCHMARK(BM_IdleMasters)->Arg(1)->Arg(32)->Arg(384)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
