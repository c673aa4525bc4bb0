// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The collector under load: 32 simulated lines of 32 terminals (in a child
// process), every terminal answering every poll with a message.
//  - the library alone (a host thread per line that only waits and takes the
//    messages): polls per second and process CPU per poll, the reference;
//  - dirir collect on the same lines, on SQLite: messages answered per second
//    (counted by the terminals) beside messages stored per second, the rows
//    still waiting at the end, the time from a message leaving the library to
//    its committed row (median, p99), and CPU per stored message beside the
//    library's CPU per poll.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DIRir32.h"
#include "clock.h"
#include "collector.h"
#include "process_figures.h"
#include "terminal_net.h"

// Two benchmark cases put the same simulated load first on the library and then on the whole
// collector, and report rates, latencies and CPU as counters. Each case starts this same binary
// again as a child that serves the terminals, so their work is not done in the process being
// measured, and talks to it over two pipes. After a second of settling, a case takes first
// readings, sleeps for the measured time and subtracts them from later ones. The library case is
// registered first because it leaves a figure that the collector case reports beside its own.
extern char** environ;

namespace {

constexpr int kLines = 32;
constexpr int kTerminals = 32;
constexpr auto kRun = std::chrono::seconds(10);
// Per terminal, so 32 x 32 x 1000 = 1,024,000 answers in all. Over about 11 seconds of polling,
// this lasts a terminal for roughly 90 polls a second; a longer run or faster polling needs more.
constexpr int kQueuedAnswers = 1000;

// ---- the simulated terminals, in a process of their own ---------------------

// The child: kLines networks; "count" prints the answers sent so far, EOF ends.
int SimChild() {
    std::vector<std::unique_ptr<dirir::sim::TerminalNetwork>> nets;
    std::string ports = "ports";
    for (int i = 0; i < kLines; ++i) {
        auto net = std::make_unique<dirir::sim::TerminalNetwork>(kTerminals);
        // Port 0 lets the system pick a free port, which is read back below. On failure the child
        // ends before printing anything, so the parent reads end of file and gets an empty port
        // list.
        if (!net->StartTcp(0)) return 1;
        // Far more answers than a run polls for: every poll is answered with one.
        for (int a = 1; a <= kTerminals; ++a)
            for (int n = 0; n < kQueuedAnswers; ++n)
                net->QueueAnswer(a, dirir::sim::Bytes{'r', 'e', 'a', 'd', 'i', 'n', 'g', ' ',
                                                      static_cast<uint8_t>('0' + n % 10)});
        ports += " " + std::to_string(net->TcpPort());
        nets.push_back(std::move(net));
    }
    std::printf("%s\n", ports.c_str());
    // Standard output is a pipe here and therefore buffered in blocks: without the flush the
    // parent would wait for the ports forever. The same holds for each count below.
    std::fflush(stdout);
    // The text of the line is not looked at: each line read gets one number back. The loop ends
    // when the parent closes its end of the pipe.
    for (std::string line; std::getline(std::cin, line);) {
        uint64_t answers = 0;
        for (auto& net : nets)
            for (int a = 1; a <= kTerminals; ++a) answers += net->Counters(a).dataAnswers;
        std::printf("%llu\n", static_cast<unsigned long long>(answers));
        std::fflush(stdout);
    }
    for (auto& net : nets) net->Stop();
    return 0;
}

// Owns the child process and the parent's ends of both pipes. The constructor returns only once
// the child has printed its ports or closed its output, so the networks are listening by the time
// ports() can be read. With no ports, the loops over lines do nothing.
class Terminals {
  public:
    Terminals() {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        // The child must not keep the parent's ends. Holding a copy of in[1] would keep its own
        // standard input open, so it would never see end of file and the destructor would wait
        // forever.
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        char name[] = "bench_collect", flag[] = "--sim-child";
        char* argv[] = {name, flag, nullptr};
        posix_spawn(&pid_, "/proc/self/exe", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent drops the child's ends as well, so that a read from the child gives end of
        // file once the child is gone.
        close(in[0]);
        close(out[1]);
        to_ = fdopen(in[1], "w");
        from_ = fdopen(out[0], "r");
        std::istringstream first(Line());
        std::string word;
        // The line starts with the word "ports", which is skipped; the numbers follow in line
        // order.
        first >> word;
        for (int port; first >> port;) ports_.push_back(port);
    }
    ~Terminals() {
        // Closing this pipe is what tells the child to finish, so it has to come before waitpid.
        if (to_) fclose(to_);
        if (from_) fclose(from_);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    const std::vector<int>& ports() const { return ports_; }
    uint64_t Answers() {
        std::fputs("count\n", to_);
        std::fflush(to_);
        return std::stoull(Line());
    }

  private:
    std::string Line() {
        // Room enough for the longest line: 32 ports of up to five digits, each with a space,
        // after the leading word make under 200 bytes.
        char buffer[8192] = "";
        // "0" keeps std::stoull in Answers() from throwing when the child has gone, and yields no
        // ports in the constructor.
        if (!std::fgets(buffer, sizeof buffer, from_)) return "0";
        return buffer;
    }
    pid_t pid_ = -1;
    FILE* to_ = nullptr;
    FILE* from_ = nullptr;
    std::vector<int> ports_;
};

// All polls of every terminal of every line so far (answered and failed).
int64_t Polls(const std::vector<int>& ports) {
    int64_t polls = 0;
    // Only the number of entries matters: the library knows line i by the port number i, not by
    // its TCP port. Terminals count from 1.
    for (size_t i = 0; i < ports.size(); ++i)
        for (int a = 1; a <= kTerminals; ++a) {
            NetmTermInfo info{};
            if (QVnetmTermInfo(static_cast<int32_t>(i), a, &info) == 0)
                polls += info.polls + info.failures;
        }
    return polls;
}

// Set at the end of BM_LibraryAlone and read by BM_Collector. It stays 0 when the library case was
// filtered out or counted no polls.
double g_library_cpu_per_poll_us = 0;

// ---- the library alone --------------------------------------------------------

void BM_LibraryAlone(benchmark::State& state) {
    bench::RaiseFileLimit();
    Terminals terminals;
    const std::vector<int>& ports = terminals.ports();
    for (auto _ : state) {
        for (size_t i = 0; i < ports.size(); ++i) {
            const int32_t port = static_cast<int32_t>(i);
            ComSetAddress(port, COM_ADDRESS_TCP, "127.0.0.1", ports[i]);
            QVnetmOpen(port, 9600, 16384, 65500, 3, 3);
            for (int a = 1; a <= kTerminals; ++a) QVnetmPollTerm(port, a, 1);
            QVnetmPollStart(port, 1);
        }
        std::atomic<bool> stop{false};
        std::atomic<int64_t> taken{0};
        std::vector<std::thread> readers;
        // The port is captured by value because i changes while the threads run. The two atomics
        // are captured by reference, so every thread must be joined before they go out of scope.
        for (size_t i = 0; i < ports.size(); ++i)
            readers.emplace_back([&, port = static_cast<int32_t>(i)] {
                uint8_t buffer[1100];
                while (!stop)
                    if (QVnetmWaitRx(port, 200) > 0)
                        while (QVnetmRxMsg(port, buffer) == 0) ++taken;
            });
        std::this_thread::sleep_for(std::chrono::seconds(1));  // past the opening
        // Totals already include the opening second, hence the baselines.
        const int64_t polls0 = Polls(ports), taken0 = taken;
        const double cpu0 = bench::ProcessCpuSeconds();
        const auto wall0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(kRun);
        const double cpu = bench::ProcessCpuSeconds() - cpu0;
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        const int64_t polls = Polls(ports) - polls0, messages = taken - taken0;
        stop = true;
        // The readers are joined before the ports are closed, so none of them is still inside a
        // library call on a closing port.
        for (std::thread& reader : readers) reader.join();
        for (size_t i = 0; i < ports.size(); ++i) QVnetmClose(static_cast<int32_t>(i));
        // CPU seconds become microseconds per poll: 2 s over 400,000 polls gives 5.
        g_library_cpu_per_poll_us = polls > 0 ? cpu * 1e6 / static_cast<double>(polls) : 0;
        state.counters["polls_per_s"] = static_cast<double>(polls) / wall;
        state.counters["messages_per_s"] = static_cast<double>(messages) / wall;
        state.counters["cpu_us_per_poll"] = g_library_cpu_per_poll_us;
    }
}
// One iteration is enough, as it contains its own measuring time. Real time is reported because
// the benchmark thread mostly sleeps and its own CPU time would say little.
BENCHMARK(BM_LibraryAlone)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// ---- the collector --------------------------------------------------------------

void BM_Collector(benchmark::State& state) {
    using namespace dirir::collect;
    bench::RaiseFileLimit();
    Terminals terminals;
    char pattern[] = "/tmp/dirir-bench-collect-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    std::string text =
        "collector = \"bench\"\n[store]\nurl = \"sqlite:collect.db\"\n[web]\nlisten = \"\"\n";
    for (size_t i = 0; i < terminals.ports().size(); ++i)
        text += "[[line]]\nname = \"line" + std::to_string(i) +
                "\"\ntcp = \"127.0.0.1:" + std::to_string(terminals.ports()[i]) + "\"\n";
    Config config;
    std::vector<ConfigError> errors;
    ParseConfig(text, folder + "/collect.toml", config, errors);
    std::mutex lock;
    std::vector<double> latencies_ms;
    std::atomic<bool> measuring{false};
    for (auto _ : state) {
        Collector collector(config);
        // The observer and the sort at the end share latencies_ms, hence the lock. Times are in
        // microseconds and stored as milliseconds: 12,500 becomes 12.5.
        collector.SetCommitObserver([&](const Batch& batch) {
            if (!measuring) return;
            const int64_t now = SteadyMicros();
            std::lock_guard<std::mutex> hold(lock);
            for (const MessageRow& row : batch.messages)
                latencies_ms.push_back(static_cast<double>(now - row.taken_us) / 1000.0);
        });
        std::string error;
        if (!collector.Start(error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const uint64_t answers0 = terminals.Answers();
        const int64_t stored0 = collector.status().Collector().counters.messages_stored;
        std::vector<int> ports(terminals.ports());
        const int64_t polls0 = Polls(ports);
        measuring = true;
        const double cpu0 = bench::ProcessCpuSeconds();
        const auto wall0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(kRun);
        const double cpu = bench::ProcessCpuSeconds() - cpu0;
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        const uint64_t answers = terminals.Answers() - answers0;
        const CollectorCounters counters = collector.status().Collector().counters;
        const int64_t stored = counters.messages_stored - stored0;
        const int64_t polls = Polls(ports) - polls0;
        // Cleared before Stop(), so that rows committed while the collector shuts down do not
        // enter the latencies.
        measuring = false;
        collector.Stop();
        std::lock_guard<std::mutex> hold(lock);
        std::sort(latencies_ms.begin(), latencies_ms.end());
        // Takes the sample at the rounded-down index, without interpolation: of 1000 sorted
        // samples, q = 0.99 gives 989.01 and so index 989. No samples give 0.
        auto at = [&](double q) {
            return latencies_ms.empty()
                       ? 0.0
                       : latencies_ms[static_cast<size_t>(q * (latencies_ms.size() - 1))];
        };
        state.counters["answered_per_s"] = static_cast<double>(answers) / wall;
        state.counters["stored_per_s"] = static_cast<double>(stored) / wall;
        state.counters["backlog_rows_at_end"] = static_cast<double>(counters.backlog_rows);
        state.counters["row_p50_ms"] = at(0.5);
        state.counters["row_p99_ms"] = at(0.99);
        state.counters["cpu_us_per_stored"] =
            stored > 0 ? cpu * 1e6 / static_cast<double>(stored) : 0;
        state.counters["cpu_us_per_poll"] = polls > 0 ? cpu * 1e6 / static_cast<double>(polls) : 0;
        state.counters["library_cpu_us_per_poll"] = g_library_cpu_per_poll_us;
        state.counters["commits_per_s"] = static_cast<double>(counters.commits) / wall;
        state.counters["commit_ms_mean"] =
            counters.commits > 0
                ? counters.commit_seconds_sum * 1000 / static_cast<double>(counters.commits)
                : 0;
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_Collector)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // Checked before the benchmark library sees the arguments: the child only serves terminals and
    // must not run benchmarks itself.
    if (argc > 1 && std::strcmp(argv[1], "--sim-child") == 0) return SimChild();
    // Writing to a pipe or socket whose other end has closed then returns an error instead of
    // ending the process.
    signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
