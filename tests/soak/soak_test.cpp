// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The soak: many network masters over TCP loopback against simulated
// terminal processes, host threads submitting and reading all the while,
// some terminals faulty or silent, some lines noisy ptys instead of TCP,
// some peers reset and some masters closed and opened again. Every call ends with 0 or a code of
// the list below, nothing is stored twice, what healthy lines were given arrives, memory stays flat
// and every descriptor and thread is given back after the close.
//
// DIRIR_SOAK_SECONDS (default 20) and DIRIR_SOAK_MASTERS (default 24, at
// most 384) size the run; ./dev soak runs it long.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "DIRir32.h"
#include "terminal_net.h"
#include "test_line.h"

namespace dirir {
namespace {

using Clock = std::chrono::steady_clock;

// Every code a submission, a wait or a read may end with in this run.
const std::set<int32_t> kAcceptedCodes = {
    0,
    NETM_NOT_OPEN,      // the master is being closed and opened again
    NETM_TX_FULL,       // the host submits faster than the line carries
    NETM_RX_EMPTY,      // a reader found nothing waiting
    NETM_NO_ANSWER,     // silent or reset terminal
    NETM_HEADER_CRC,    // faulty terminal
    NETM_DATA_CRC,      // faulty terminal
    NETM_NO_ACK,        // silent, faulty or reset terminal
    NETM_WAIT_TIMEOUT,  // a transaction outlasting the wait
    NETM_LINE_FAILED,   // the peer reset the connection under the master
};

// What each line is: terminal 1 is healthy everywhere; terminal 2 is as the
// line's role says.
enum class Role { kHealthy, kNoisyPty, kFaulty, kSilent, kPeerReset, kReopened };
Role RoleOf(int line) {
    switch (line % 8) {
        case 1:
            return Role::kNoisyPty;
        case 3:
            return Role::kFaulty;
        case 5:
            return Role::kSilent;
        case 6:
            return Role::kPeerReset;
        case 7:
            return Role::kReopened;
        default:
            return Role::kHealthy;
    }
}
// Lines whose master stays open for the whole run, so its statistics count
// every submission.
bool Steady(int line) {
    return RoleOf(line) != Role::kPeerReset && RoleOf(line) != Role::kReopened;
}
// Steady lines without noise: what the master acknowledged must have been
// stored, and at a terminal without a single failed transaction every
// submission must have arrived. (On a noisy line a noise byte 06 reads as
// the acknowledgement of a frame the terminal never got: the line protocol
// cannot tell.)
bool Clean(int line) {
    return Steady(line) && RoleOf(line) != Role::kNoisyPty;
}

int EnvInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

size_t CountEntries(const char* dir) {
    std::error_code e;
    size_t n = 0;
    for (auto it = std::filesystem::directory_iterator(dir, e); !e && it != decltype(it)(); ++it)
        ++n;
    return n;
}
long RssKiB() {
    std::ifstream in("/proc/self/status");
    std::string key;
    long value = 0;
    while (in >> key) {
        if (key == "VmRSS:") {
            in >> value;
            return value;
        }
        in.ignore(1 << 12, '\n');
    }
    return 0;
}

// Payloads: "S<line>:<terminal>:<id>" to the terminals, "A<line>:<n>" back.
std::string Submission(int line, int terminal, uint32_t id) {
    return "S" + std::to_string(line) + ":" + std::to_string(terminal) + ":" + std::to_string(id);
}

// ---- The terminal processes ----------------------------------------------

struct PeerLine {
    std::unique_ptr<sim::PtyLine> pty;  // a noisy line between master and terminals
    std::unique_ptr<sim::TerminalNetwork> net;
    uint16_t port = 0;
    std::unordered_set<uint32_t> stored[3];
    uint64_t duplicates[3] = {};
    uint64_t idSum[3] = {};
    uint32_t answersQueued = 0;
};

void Collect(PeerLine& p) {
    for (int t = 1; t <= 2; ++t) {
        for (const sim::Bytes& m : p.net->TakeRecords(t).messages) {
            const std::string text(m.begin(), m.end());
            const size_t colon = text.rfind(':');
            if (text.empty() || text[0] != 'S' || colon == std::string::npos) continue;
            const uint32_t id = uint32_t(std::strtoul(text.c_str() + colon + 1, nullptr, 10));
            if (!p.stored[t].insert(id).second)
                ++p.duplicates[t];
            else
                p.idSum[t] += id;
        }
    }
}

// Serves lines [first, first + count) until its control pipe closes; writes
// "port <line> <tcp port>" (or "pty <line> <path>") lines first and "stored <line> <terminal>
// <count> <duplicates> <id sum> <answers queued>" lines at the end.
[[noreturn]] void RunPeerProcess(int first, int count, int out, int control) {
    std::vector<PeerLine> lines(static_cast<size_t>(count));
    FILE* report = fdopen(out, "w");
    for (int i = 0; i < count; ++i) {
        PeerLine& p = lines[size_t(i)];
        p.net = std::make_unique<sim::TerminalNetwork>(2);
        if (RoleOf(first + i) == Role::kNoisyPty) {
            p.pty = std::make_unique<sim::PtyLine>(uint32_t(first + i));
            if (!p.pty->Ok() || !p.net->StartFd(p.pty->PeerSide().MasterFd())) _exit(3);
            sim::LineProfile noisy;
            noisy.noiseRate = 0.01;
            noisy.corruptRate = 0.002;
            p.pty->Line().SetProfile(sim::kToLibrary, noisy);
            p.pty->Line().SetProfile(sim::kToPeer, noisy);
            std::fprintf(report, "pty %d %s\n", first + i,
                         p.pty->LibrarySide().SlavePath().c_str());
            continue;
        }
        if (!p.net->StartTcp(0)) _exit(3);
        p.port = p.net->TcpPort();
        if (RoleOf(first + i) == Role::kSilent) {
            sim::TerminalFaults silent;
            silent.silent = true;
            p.net->SetFaults(2, silent);
        }
        std::fprintf(report, "port %d %u\n", first + i, p.port);
    }
    std::fflush(report);
    int beat = 0;
    for (;;) {
        pollfd pf{control, POLLIN, 0};
        if (poll(&pf, 1, 100) == 1) break;  // closed: report and end
        ++beat;
        for (int i = 0; i < count; ++i) {
            PeerLine& p = lines[size_t(i)];
            const int line = first + i;
            if (RoleOf(line) == Role::kFaulty) {
                sim::TerminalFaults f;
                f.dropAcks = beat % 3 == 0;
                f.corruptDataCrc = beat % 4 == 0;
                f.corruptHeaderCrc = beat % 5 == 0;
                f.noiseBefore = 1;
                f.truncateAnswer = beat % 7 == 0;
                p.net->SetFaults(2, f);
            }
            if (RoleOf(line) == Role::kPeerReset && beat % 37 == (line % 37)) {
                // The peer goes away and comes back on the same port.
                Collect(p);
                p.net->Stop();
                if (!p.net->StartTcp(p.port)) _exit(4);
            }
            if (p.net->State(1).queued < 4 &&
                p.net->QueueAnswer(1, sim::Bytes{'A', uint8_t('0' + line % 10)}))
                ++p.answersQueued;
            if (beat % 10 == 0) Collect(p);
        }
    }
    for (int i = 0; i < count; ++i) {
        PeerLine& p = lines[size_t(i)];
        Collect(p);
        p.net->Stop();
        Collect(p);
        for (int t = 1; t <= 2; ++t)
            std::fprintf(report, "stored %d %d %zu %llu %llu %u\n", first + i, t,
                         p.stored[t].size(), static_cast<unsigned long long>(p.duplicates[t]),
                         static_cast<unsigned long long>(p.idSum[t]), p.answersQueued);
    }
    std::fflush(report);
    _exit(0);
}

struct Peer {
    pid_t pid = -1;
    FILE* in = nullptr;
    int control = -1;
};

// ---- The host side -----------------------------------------------------

struct LineTally {
    std::atomic<uint64_t> accepted[3];  // submissions taken (TxMsg 0), by terminal
    std::atomic<uint64_t> idSum[3];
    std::atomic<uint32_t> nextId{1};
    std::atomic<uint64_t> answers{0};
    std::atomic<bool> open{false};
    uint16_t tcpPort = 0;
    std::string device;         // a pty instead of TCP
    NetmTermInfo info[3] = {};  // the master's statistics of each terminal at the end
    std::mutex lifecycle;       // open/close against the submitters of this line
};

struct SoakRun {
    int masters;
    std::vector<std::unique_ptr<LineTally>> lines;
    std::atomic<bool> stop{false};
    std::mutex badMutex;
    std::map<int32_t, uint64_t> badCodes;  // codes outside the list
    std::map<int32_t, uint64_t> codes;
    std::mutex codesMutex;

    void Note(int32_t code) {
        std::lock_guard<std::mutex> g(codesMutex);
        ++codes[code];
        if (!kAcceptedCodes.count(code)) ++badCodes[code];
    }
    int32_t Open(int line) {
        LineTally& t = *lines[size_t(line)];
        const int32_t bound = t.device.empty()
                                  ? ComSetAddress(line, COM_ADDRESS_TCP, "127.0.0.1", t.tcpPort)
                                  : ComSetDevice(line, t.device.c_str());
        if (bound != 0) return -1;
        int32_t rc = QVnetmOpen(line, 115200, 4096, 4096, 1, 3);
        if (rc != 0) return rc;
        QVnetmSetTimeout(line, 1, 300);
        QVnetmSetTimeout(line, 2, 300);
        QVnetmSetTimeout(line, 3, 200);
        QVnetmPollTerm(line, 1, 2);
        QVnetmPollStart(line, 5);
        t.open = true;
        return 0;
    }
};

void Submitter(SoakRun& run, int thread, int threads) {
    while (!run.stop) {
        for (int line = thread; line < run.masters && !run.stop; line += threads) {
            LineTally& t = *run.lines[size_t(line)];
            std::lock_guard<std::mutex> g(t.lifecycle);
            if (!t.open) continue;
            // A short backlog, so what is queued at the end can still go out.
            const int32_t backlog = QVnetmTxBufCount(line);
            run.Note(backlog < 0 ? backlog : 0);
            if (backlog < 0 || backlog > 6) continue;
            for (int terminal = 1; terminal <= 2; ++terminal) {
                const uint32_t id = t.nextId++;
                const std::string text = Submission(line, terminal, id);
                const int32_t rc = QVnetmTxMsg(line, terminal, text.data(), int32_t(text.size()));
                run.Note(rc);
                if (rc == 0) {
                    t.accepted[terminal] += 1;
                    t.idSum[terminal] += id;
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Waits for the transaction each master ended last, one line after another
// (the wait polls every 50 ms, so it has a thread of its own).
void Waiter(SoakRun& run) {
    while (!run.stop) {
        for (int line = 0; line < run.masters && !run.stop; ++line) {
            LineTally& t = *run.lines[size_t(line)];
            std::lock_guard<std::mutex> g(t.lifecycle);
            if (t.open) run.Note(QVnetmWaitCom(line));
        }
    }
}

void Reader(SoakRun& run, int thread, int threads) {
    char buffer[2048];
    while (!run.stop) {
        bool any = false;
        for (int line = thread; line < run.masters; line += threads) {
            LineTally& t = *run.lines[size_t(line)];
            std::lock_guard<std::mutex> g(t.lifecycle);
            if (!t.open) continue;
            while (QVnetmRxBufCount(line) > 0) {
                const int32_t m = QVnetmRxMsgBytes(line);
                if (m < 0 || m > int32_t(sizeof buffer) - 1) {
                    run.Note(m);
                    break;
                }
                const int32_t rc = QVnetmRxMsg(line, buffer);
                run.Note(rc);
                if (rc != 0) break;
                // Two address digits, then what terminal 1 queued.
                if (m != 4 || std::strncmp(buffer, "01A", 3) != 0 ||
                    buffer[3] != char('0' + line % 10))
                    run.Note(-9999);  // not what the terminal sent
                ++t.answers;
                any = true;
            }
        }
        if (!any) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void Reopener(SoakRun& run) {
    int round = 0;
    while (!run.stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        ++round;
        for (int line = 0; line < run.masters && !run.stop; ++line) {
            const Role role = RoleOf(line);
            if (role != Role::kReopened && role != Role::kPeerReset) continue;
            if ((line + round) % 3 != 0) continue;
            LineTally& t = *run.lines[size_t(line)];
            std::lock_guard<std::mutex> g(t.lifecycle);
            if (t.open) {
                run.Note(QVnetmClose(line));
                t.open = false;
            }
            const int32_t rc = run.Open(line);
            if (rc != 0) run.Note(rc == -24 || rc == -2 ? 0 : rc);  // peer not back yet
        }
    }
}

TEST(Soak, MastersUnderLoadLoseNothingAndGiveEverythingBack) {
    const int seconds = std::max(1, EnvInt("DIRIR_SOAK_SECONDS", 20));
    const int masters = std::clamp(EnvInt("DIRIR_SOAK_MASTERS", 24), 8, 384);
    const int perProcess = 8;

    // The terminal processes first, before this process starts any thread.
    std::vector<Peer> peers;
    SoakRun run;
    run.masters = masters;
    for (int i = 0; i < masters; ++i) run.lines.push_back(std::make_unique<LineTally>());
    for (int first = 0; first < masters; first += perProcess) {
        int out[2], control[2];
        ASSERT_EQ(pipe(out), 0);
        ASSERT_EQ(pipe(control), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(out[0]);
            close(control[1]);
            for (const Peer& p : peers) {
                fclose(p.in);
                close(p.control);
            }
            RunPeerProcess(first, std::min(perProcess, masters - first), out[1], control[0]);
        }
        close(out[1]);
        close(control[0]);
        peers.push_back({pid, fdopen(out[0], "r"), control[1]});
    }
    for (Peer& p : peers) {
        for (int i = 0; i < perProcess; ++i) {
            char kind[8], where[256];
            int line = 0;
            if (std::fscanf(p.in, " %7s %d %255s", kind, &line, where) != 3) break;
            if (std::strcmp(kind, "pty") == 0)
                run.lines[size_t(line)]->device = where;
            else
                run.lines[size_t(line)]->tcpPort = uint16_t(std::atoi(where));
        }
    }
    for (int line = 0; line < masters; ++line)
        ASSERT_TRUE(run.lines[size_t(line)]->tcpPort != 0 ||
                    !run.lines[size_t(line)]->device.empty())
            << line;

    // A first thread started and ended, so a sanitizer's own helper thread
    // (started with the first thread) is in the count before, too.
    std::thread([] {}).join();
    const size_t fdsBefore = CountEntries("/proc/self/fd");
    const size_t threadsBefore = CountEntries("/proc/self/task");
    for (int line = 0; line < masters; ++line) ASSERT_EQ(run.Open(line), 0) << line;

    std::vector<std::thread> threads;
    const int submitters = 4, readers = 2;
    for (int i = 0; i < submitters; ++i)
        threads.emplace_back(Submitter, std::ref(run), i, submitters);
    for (int i = 0; i < readers; ++i) threads.emplace_back(Reader, std::ref(run), i, readers);
    threads.emplace_back(Reopener, std::ref(run));
    threads.emplace_back(Waiter, std::ref(run));

    const auto start = Clock::now();
    long rssWarm = 0, rssPeak = 0;
    while (Clock::now() - start < std::chrono::seconds(seconds)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        const long rss = RssKiB();
        if (rssWarm == 0 && Clock::now() - start >= std::chrono::seconds(seconds) / 4)
            rssWarm = rss;
        rssPeak = std::max(rssPeak, rss);
    }
    run.stop = true;
    for (std::thread& t : threads) t.join();
    const long rssEnd = RssKiB();

    // Let every queued message go out before the count.
    for (int i = 0; i < 3000; ++i) {
        bool queued = false;
        for (int line = 0; line < masters; ++line)
            if (Steady(line) && run.lines[size_t(line)]->open && QVnetmTxBufCount(line) > 0)
                queued = true;
        if (!queued) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Terminal 2 is never polled: each of its messages ended acknowledged or
    // failed, with a code of the list.
    std::vector<std::string> unsettled;
    for (int line = 0; line < masters; ++line) {
        LineTally& t = *run.lines[size_t(line)];
        if (!Steady(line)) continue;
        for (int terminal = 1; terminal <= 2; ++terminal) {
            run.Note(QVnetmTermInfo(line, terminal, &t.info[terminal]));
            run.Note(t.info[terminal].lastResult);
            run.Note(t.info[terminal].lastAttempt);
        }
        const NetmTermInfo& second = t.info[2];
        if (uint64_t(second.transactions) + uint64_t(second.failures) != t.accepted[2])
            unsettled.push_back("line " + std::to_string(line) + ": " +
                                std::to_string(second.transactions) + " acknowledged + " +
                                std::to_string(second.failures) + " failed of " +
                                std::to_string(t.accepted[2]));
    }
    for (int line = 0; line < masters; ++line) {
        LineTally& t = *run.lines[size_t(line)];
        if (t.open) run.Note(QVnetmClose(line));
        t.open = false;
        ComSetAddress(line, COM_ADDRESS_TCP, "", 0);
        ComSetDevice(line, "");
    }

    // Descriptors and threads of the masters are given back.
    size_t threadsAfter = CountEntries("/proc/self/task");
    for (int i = 0; i < 200 && threadsAfter > threadsBefore; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        threadsAfter = CountEntries("/proc/self/task");
    }
    const size_t fdsAfter = CountEntries("/proc/self/fd");

    // The terminals' tallies.
    uint64_t accepted = 0, stored = 0, duplicates = 0, answers = 0, exactTerminals = 0;
    std::vector<std::string> lost;
    for (Peer& p : peers) {
        close(p.control);
        int line, terminal;
        size_t count;
        unsigned long long dup, sum;
        unsigned answersQueued;
        while (std::fscanf(p.in, " stored %d %d %zu %llu %llu %u", &line, &terminal, &count, &dup,
                           &sum, &answersQueued) == 6) {
            LineTally& t = *run.lines[size_t(line)];
            accepted += t.accepted[terminal];
            stored += count;
            duplicates += dup;
            const NetmTermInfo& info = t.info[terminal];
            const bool exact = Clean(line) && info.failures == 0;
            exactTerminals += exact;
            if (exact && (count != t.accepted[terminal] || sum != t.idSum[terminal]))
                lost.push_back("line " + std::to_string(line) + " terminal " +
                               std::to_string(terminal) + ": " + std::to_string(count) + " of " +
                               std::to_string(t.accepted[terminal]));
            if (Clean(line) && count < uint64_t(info.transactions))
                lost.push_back("line " + std::to_string(line) + ": acknowledged but not stored");
            if (dup > 0)
                lost.push_back("line " + std::to_string(line) + " terminal " +
                               std::to_string(terminal) + " stored " + std::to_string(dup) +
                               " twice");
            if (count > t.accepted[terminal])
                lost.push_back("line " + std::to_string(line) + " stored more than it was given");
        }
        fclose(p.in);
        int status = 0;
        waitpid(p.pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "terminal process";
    }
    for (int line = 0; line < masters; ++line) answers += run.lines[size_t(line)]->answers;

    std::printf(
        "soak: %d masters, %d s: %llu submissions taken, %llu stored, %llu stored twice; "
        "every one on %llu terminals; %llu answers read; RSS %ld KiB at a quarter, %ld peak, %ld "
        "at "
        "the end; descriptors %zu -> %zu, threads %zu -> %zu\n",
        masters, seconds, static_cast<unsigned long long>(accepted),
        static_cast<unsigned long long>(stored), static_cast<unsigned long long>(duplicates),
        static_cast<unsigned long long>(exactTerminals), static_cast<unsigned long long>(answers),
        rssWarm, rssPeak, rssEnd, fdsBefore, fdsAfter, threadsBefore, threadsAfter);
    std::printf("soak: results");
    for (const auto& [code, n] : run.codes)
        std::printf(" %d:%llu", code, static_cast<unsigned long long>(n));
    std::printf("\n");

    EXPECT_TRUE(run.badCodes.empty()) << "codes outside the list: " << [&] {
        std::string s;
        for (const auto& [code, n] : run.badCodes)
            s += std::to_string(code) + "x" + std::to_string(n) + " ";
        return s;
    }();
    EXPECT_EQ(duplicates, 0u) << "stored twice";
    EXPECT_TRUE(unsettled.empty()) << unsettled.size() << " lines, first: " << unsettled.front();
    EXPECT_TRUE(lost.empty()) << lost.size() << " lines lost messages, first: " << lost.front();
    EXPECT_GT(stored, 0u);
    EXPECT_GT(exactTerminals, 0u);
    EXPECT_GT(answers, 0u);
    EXPECT_EQ(fdsAfter, fdsBefore) << "descriptors left open";
    EXPECT_EQ(threadsAfter, threadsBefore) << "threads left running";
    // Flat: the last reading within a generous margin of the warm one.
    if (rssWarm > 0) {
        EXPECT_LT(rssEnd, rssWarm + std::max(rssWarm / 2, 64L * 1024)) << "memory grew";
    }
}

}  // namespace
}  // namespace dirir
