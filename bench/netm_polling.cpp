// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Network masters polling 32 simulated terminals each at the full rate (a
// poll every 10 ms cycle), the simulated networks in a process of their own
// (forked), so that the library's process holds nothing but the library and
// the peer's figures are measured apart. Each figure beside its reference:
//  - system calls per poll on one line, counted by the kernel (perf stat on
//    the syscall tracepoint) for every thread of the library's process,
//    beside the same count for the simulator's process;
//  - library CPU per poll with 32 lines, beside the simulator's CPU per poll;
//  - 384 lines: the library's CPU in cores, beside the simulator's;
//  - polls per second per line, beside the full rate (100).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DIRir32.h"
#include "process_figures.h"
#include "pty_pair.h"
#include "terminal_net.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kTerminals = 32;
constexpr double kFullRate = 100;  // polls a second: one each 10 ms cycle

// The simulated networks of `lines` lines, served from a child process on
// the pty masters; the library opens the slaves.
class PeerProcess {
  public:
    explicit PeerProcess(int lines) {
        for (int i = 0; i < lines; ++i) {
            ptys_.push_back(std::make_unique<dirir::sim::PtyPair>());
            if (!ptys_.back()->Ok()) return;
        }
        int ask[2], answer[2];
        if (pipe(ask) != 0 || pipe(answer) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ask[1]);
            close(answer[0]);
            Serve(ask[0], answer[1]);
        }
        close(ask[0]);
        close(answer[1]);
        ask_ = ask[1];
        answer_ = answer[0];
        // Its networks are running once it answers the first question.
        ok_ = pid_ > 0 && CpuSeconds() >= 0;
    }
    ~PeerProcess() {
        if (pid_ > 0) {
            close(ask_);  // the child's end of file: it stops
            waitpid(pid_, nullptr, 0);
            close(answer_);
        }
    }
    bool Ok() const { return ok_; }
    pid_t Pid() const { return pid_; }
    std::string SlavePath(int line) const { return ptys_[size_t(line)]->SlavePath(); }
    // The child's CPU seconds so far, or -1.
    double CpuSeconds() {
        const char q = 'c';
        double cpu = -1;
        if (write(ask_, &q, 1) != 1 || read(answer_, &cpu, sizeof cpu) != sizeof cpu) return -1;
        return cpu;
    }

  private:
    [[noreturn]] void Serve(int ask, int answer) {
        std::vector<std::unique_ptr<dirir::sim::TerminalNetwork>> nets;
        for (auto& pty : ptys_) {
            nets.push_back(std::make_unique<dirir::sim::TerminalNetwork>(kTerminals));
            nets.back()->StartFd(pty->MasterFd());
        }
        char q;
        while (read(ask, &q, 1) == 1) {
            const double cpu = bench::ProcessCpuSeconds();
            if (write(answer, &cpu, sizeof cpu) != sizeof cpu) break;
        }
        for (auto& net : nets) net->Stop();
        _exit(0);
    }

    std::vector<std::unique_ptr<dirir::sim::PtyPair>> ptys_;
    pid_t pid_ = -1;
    int ask_ = -1, answer_ = -1;
    bool ok_ = false;
};

// Runs a program and waits for it; its standard output and error in a file.
bool Run(std::vector<std::string> args, const std::string& out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const bool spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return spawned && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::remove(path.c_str());
    return text.str();
}

// The system calls every thread of the processes makes over `seconds`,
// counted by the kernel's syscall tracepoint (perf stat), one count per
// process; empty when perf cannot count here.
std::vector<long> SyscallsOver(const std::vector<pid_t>& pids, int seconds) {
    std::string list;
    for (pid_t p : pids) list += (list.empty() ? "" : ",") + std::to_string(p);
    const std::string out = std::string(DIRIR_BINARY_DIR) + "/bench_perf.txt";
    // One counter per process (--per-thread would split them further).
    std::vector<std::string> args = {
        "perf", "stat", "-x", ",",     "--per-thread",         "-e", "raw_syscalls:sys_enter",
        "-p",   list,   "--", "sleep", std::to_string(seconds)};
    if (!Run(args, out)) {
        ReadText(out);
        return {};
    }
    // Lines of "<comm>-<tid>,<count>,,raw_syscalls:sys_enter,..."; threads
    // are summed into their process by the thread group in /proc.
    std::vector<long> counts(pids.size(), 0);
    std::istringstream lines(ReadText(out));
    for (std::string line; std::getline(lines, line);) {
        const size_t comma = line.find(',');
        const size_t dash = line.rfind('-', comma);
        if (comma == std::string::npos || dash == std::string::npos) continue;
        const long tid = std::atol(line.substr(dash + 1, comma - dash - 1).c_str());
        const long count = std::atol(line.substr(comma + 1).c_str());
        for (size_t i = 0; i < pids.size(); ++i) {
            const std::string task =
                "/proc/" + std::to_string(pids[i]) + "/task/" + std::to_string(tid);
            if (access(task.c_str(), F_OK) == 0) counts[i] += count;
        }
    }
    return counts;
}

// Which system calls the library's process makes, by name (strace -c), for
// the report; empty when strace cannot attach.
std::string SyscallNames(pid_t pid, int seconds) {
    const std::string out = std::string(DIRIR_BINARY_DIR) + "/bench_strace.txt";
    const std::string summary = std::string(DIRIR_BINARY_DIR) + "/bench_strace_summary.txt";
    std::vector<std::string> args = {
        "timeout", "-s",    "INT", std::to_string(seconds), "strace", "-f", "-c",
        "-o",      summary, "-p",  std::to_string(pid)};
    Run(args, out);
    ReadText(out);
    return ReadText(summary);
}

// Polls the masters of ports 0..lines-1 have made so far.
double Polls(int lines) {
    double sum = 0;
    for (int32_t port = 0; port < lines; ++port)
        for (int32_t t = 1; t <= kTerminals; ++t) sum += QVnetmTermStat(port, t, 4);
    return sum;
}

bool OpenMasters(PeerProcess& peer, int lines) {
    for (int32_t port = 0; port < lines; ++port) {
        if (ComSetDevice(port, peer.SlavePath(port).c_str()) != 0 ||
            QVnetmOpen(port, 115200, 4096, 65536, 1, 3) != 0)
            return false;
        for (int32_t t = 1; t <= kTerminals; ++t)
            if (QVnetmPollTerm(port, t, 1) != 0) return false;
        if (QVnetmPollStart(port, 1) != 0) return false;
    }
    return true;
}

void CloseMasters(int lines) {
    for (int32_t port = 0; port < lines; ++port) {
        QVnetmClose(port);
        ComSetDevice(port, "");
    }
}

// Over one stretch of polling: polls, the library's and the peer's CPU.
struct Window {
    double seconds = 0, polls = 0, libraryCpu = 0, peerCpu = 0;
};
Window Measure(PeerProcess& peer, int lines, std::chrono::milliseconds length) {
    Window w;
    const double polls0 = Polls(lines), cpu0 = bench::ProcessCpuSeconds();
    const double peer0 = peer.CpuSeconds();
    const auto wall0 = Clock::now();
    std::this_thread::sleep_for(length);
    w.seconds = std::chrono::duration<double>(Clock::now() - wall0).count();
    w.polls = Polls(lines) - polls0;
    w.libraryCpu = bench::ProcessCpuSeconds() - cpu0;
    w.peerCpu = peer.CpuSeconds() - peer0;
    return w;
}

void BM_SyscallsPerPoll(benchmark::State& state) {
    PeerProcess peer(1);
    if (!peer.Ok() || !OpenMasters(peer, 1)) {
        CloseMasters(1);
        state.SkipWithError("could not start the line");
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (auto _ : state) {
        constexpr int kSeconds = 3;
        const double polls0 = Polls(1);
        const auto wall0 = Clock::now();
        const std::vector<long> calls = SyscallsOver({getpid(), peer.Pid()}, kSeconds);
        const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
        // perf counts while its `sleep` runs; the polls of that stretch at the
        // steady rate of the whole run (perf's own start is outside it).
        const double polls = (Polls(1) - polls0) / wall * kSeconds;
        if (calls.size() != 2 || polls <= 0) {
            state.SkipWithError("perf cannot count system calls here");
            break;
        }
        state.counters["syscalls_per_poll"] = double(calls[0]) / polls;
        state.counters["peer_syscalls_per_poll"] = double(calls[1]) / polls;
        state.counters["polls"] = polls;
        const std::string names = SyscallNames(getpid(), 2);
        if (!names.empty())
            std::printf(
                "\nsystem calls of the library's process while it polled (strace -c, "
                "slowed by strace):\n%s",
                names.c_str());
    }
    CloseMasters(1);
}
BENCHMARK(BM_SyscallsPerPoll)->Iterations(1)->Unit(benchmark::kSecond);

void BM_PollingLines(benchmark::State& state) {
    const int lines = int(state.range(0));
    bench::RaiseFileLimit();
    PeerProcess peer(lines);
    if (!peer.Ok() || !OpenMasters(peer, lines)) {
        CloseMasters(lines);
        state.SkipWithError("could not start the lines");
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (auto _ : state) {
        const Window w = Measure(peer, lines, std::chrono::seconds(3));
        if (w.polls <= 0) {
            state.SkipWithError("no polls");
            break;
        }
        state.counters["lines"] = lines;
        state.counters["polls_per_s_per_line"] = w.polls / w.seconds / lines;
        state.counters["full_rate"] = kFullRate;
        state.counters["library_us_per_poll"] = w.libraryCpu / w.polls * 1e6;
        state.counters["peer_us_per_poll"] = w.peerCpu / w.polls * 1e6;
        state.counters["library_cores"] = w.libraryCpu / w.seconds;
        state.counters["peer_cores"] = w.peerCpu / w.seconds;
    }
    CloseMasters(lines);
}
BENCHMARK(BM_PollingLines)->Arg(1)->Arg(32)->Arg(384)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
