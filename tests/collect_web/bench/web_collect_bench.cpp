// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// ./dev bench: does the web listener cost the collection anything, and how
// fast does the API answer on a store of a million messages?
//   web_collect_bench DIRIR WEB_LOAD WEB_STANDALONE [LINES] [SECONDS]
// 1. A store is filled with a million messages (web_standalone), and the API
//    is read by 1 client (the reference) and by 200 at once.
// 2. The collector runs on that store with LINES (32) simulated lines of 32
//    terminals, each answering every poll with a message. The time from a
//    terminal's answer (seen in its counters) to the row in the store (seen by
//    a reader of the SQLite file) is measured without web clients, with 200
//    clients reading /api/messages and /metrics, and without them again.
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "terminal_net.h"

namespace {

// A paced client asks ten times as often as the status page does.
constexpr int kEveryMs = 100;

using Clock = std::chrono::steady_clock;
using dirir::sim::Bytes;
using dirir::sim::TerminalNetwork;

// The machine's load, printed beside the figures: other work on it moves them.
std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five;
    in >> one >> five;
    return "load average " + one + " (1 min), " + five + " (5 min)";
}

double Seconds(Clock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

struct Child {
    pid_t pid = -1;
    int out = -1;  // its stdout (or stderr), read by us
    int in = -1;   // its stdin, -1 when closed
};

// Starts argv with stdin from a pipe (kept when keep_stdin) and the given
// stream (1 or 2) to a pipe we read.
Child Spawn(const std::vector<std::string>& argv, int stream, bool keep_stdin) {
    int out[2], in[2];
    if (pipe(out) != 0 || pipe(in) != 0) return {};
    Child child;
    child.pid = fork();
    if (child.pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], stream);
        if (stream == 2) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
        }
        close(in[1]);
        close(out[0]);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    child.out = out[0];
    child.in = in[1];
    if (!keep_stdin) close(in[1]), child.in = -1;
    return child;
}

// Reads the child's output until a line matches; the first group, or "".
std::string WaitForLine(const Child& child, const std::regex& pattern, std::string* all = nullptr) {
    std::string line;
    char c;
    while (read(child.out, &c, 1) == 1) {
        if (c != '\n') {
            line += c;
            continue;
        }
        if (all) *all += line + "\n";
        std::smatch m;
        if (std::regex_search(line, m, pattern)) return m.size() > 1 ? m[1].str() : line;
        line.clear();
    }
    return "";
}

std::string RunLoad(const std::string& web_load, const std::string& address, int clients,
                    int seconds, const std::vector<std::string>& paths, int every_ms = 0) {
    const size_t colon = address.rfind(':');
    std::vector<std::string> argv = {web_load, address.substr(0, colon), address.substr(colon + 1),
                                     std::to_string(clients), std::to_string(seconds)};
    argv.insert(argv.end(), paths.begin(), paths.end());
    if (every_ms > 0) argv.insert(argv.end(), {"--every", std::to_string(every_ms)});
    Child load = Spawn(argv, 1, false);
    std::string result = WaitForLine(load, std::regex("(requests .*)"));
    int status = 0;
    waitpid(load.pid, &status, 0);
    close(load.out);
    return result.empty() ? "web_load failed" : result;
}

// One simulated terminal: what it was given to send and when each went out.
struct Terminal {
    int line = 0, address = 0;
    uint32_t answered = 0;  // data answers seen so far
    uint32_t next = 1;      // number of the next message queued
};

struct Latencies {
    std::mutex lock;
    std::unordered_map<uint64_t, double> answered_at;  // key -> seconds
    std::vector<double> samples_ms;                    // of the running phase
    std::atomic<long> rows{0}, answers{0};
    static uint64_t Key(int line, int address, uint32_t k) {
        return uint64_t(line) << 40 | uint64_t(address) << 32 | k;
    }
};

void Feed(std::vector<std::unique_ptr<TerminalNetwork>>& nets, std::vector<Terminal>& terminals,
          Latencies& lat, std::atomic<bool>& stop) {
    while (!stop) {
        for (Terminal& t : terminals) {
            TerminalNetwork& net = *nets[size_t(t.line)];
            const uint32_t data = net.Counters(t.address).dataAnswers;
            const double now = Seconds(Clock::now());
            if (data > t.answered) {
                std::lock_guard<std::mutex> hold(lat.lock);
                for (uint32_t k = t.answered + 1; k <= data; ++k)
                    lat.answered_at[Latencies::Key(t.line, t.address, k)] = now;
                lat.answers += data - t.answered;
                t.answered = data;
            }
            // Two waiting at all times: every poll is answered with a message.
            while (t.next <= t.answered + 2) {
                const std::string text = "m " + std::to_string(t.line) + " " +
                                         std::to_string(t.address) + " " + std::to_string(t.next);
                net.QueueAnswer(t.address, Bytes(text.begin(), text.end()));
                ++t.next;
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

void Watch(const std::string& db_path, Latencies& lat, std::atomic<bool>& stop,
           std::atomic<bool>& record) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_busy_timeout(db, 1000);
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT id, text FROM messages WHERE id > ?1 AND collector = 'bench-run' "
                       "ORDER BY id LIMIT 20000",
                       -1, &q, nullptr);
    sqlite3_int64 last = 0;
    {
        sqlite3_stmt* max = nullptr;
        sqlite3_prepare_v2(db, "SELECT coalesce(max(id), 0) FROM messages", -1, &max, nullptr);
        if (sqlite3_step(max) == SQLITE_ROW) last = sqlite3_column_int64(max, 0);
        sqlite3_finalize(max);
    }
    while (!stop) {
        sqlite3_bind_int64(q, 1, last);
        std::vector<std::pair<uint64_t, double>> seen;
        while (sqlite3_step(q) == SQLITE_ROW) {
            last = sqlite3_column_int64(q, 0);
            int line = 0, address = 0;
            unsigned k = 0;
            const char* text = reinterpret_cast<const char*>(sqlite3_column_text(q, 1));
            if (text && std::sscanf(text, "m %d %d %u", &line, &address, &k) == 3)
                seen.emplace_back(Latencies::Key(line, address, k), 0);
        }
        sqlite3_reset(q);
        const double now = Seconds(Clock::now());
        {
            std::lock_guard<std::mutex> hold(lat.lock);
            for (auto& [key, unused] : seen) {
                auto found = lat.answered_at.find(key);
                if (found == lat.answered_at.end()) continue;
                if (record) lat.samples_ms.push_back((now - found->second) * 1000.0);
                lat.answered_at.erase(found);
            }
            lat.rows += static_cast<long>(seen.size());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    sqlite3_finalize(q);
    sqlite3_close(db);
}

std::string Describe(std::vector<double> ms, long rows, long answers, double seconds) {
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) {
        return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, size_t(q * ms.size()))];
    };
    char text[200];
    std::snprintf(
        text, sizeof text,
        "answered %.0f/s stored %.0f/s, answer-to-row median %.1f ms p99 %.1f ms (%zu rows)",
        answers / seconds, rows / seconds, at(0.5), at(0.99), ms.size());
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: web_collect_bench DIRIR WEB_LOAD WEB_STANDALONE [LINES] [SECONDS]\n");
        return 2;
    }
    const std::string dirir = argv[1], web_load = argv[2], standalone = argv[3];
    const int line_count = argc > 4 ? std::atoi(argv[4]) : 32;
    const int seconds = argc > 5 ? std::atoi(argv[5]) : 10;
    const int clients = 200;
    char folder_template[] = "/tmp/dirir-web-bench-XXXXXX";
    const std::string folder = mkdtemp(folder_template);
    const std::string db = folder + "/collect.db";
    signal(SIGPIPE, SIG_IGN);

    // 1. The API alone on a million messages.
    std::printf("%s; filling a store with 1000000 messages...\n", LoadAverage().c_str());
    std::fflush(stdout);
    Child server = Spawn({standalone, db, "1000000", "32"}, 1, true);
    const std::string api = WaitForLine(server, std::regex("http://([0-9.]+:[0-9]+)/"));
    if (api.empty()) {
        std::fprintf(stderr, "web_collect_bench: web_standalone did not start\n");
        return 1;
    }
    const std::vector<std::string> paths = {"/api/messages?limit=100",
                                            "/api/messages?after=999000&limit=100",
                                            "/api/messages?line=line7&terminal=3&limit=50",
                                            "/api/messages?before=500000&limit=100", "/metrics"};
    std::printf("API on 1000000 messages, 1 client (reference):             %s\n",
                RunLoad(web_load, api, 1, 5, paths).c_str());
    std::printf("API on 1000000 messages, %d clients each every %d ms:     %s\n", clients, kEveryMs,
                RunLoad(web_load, api, clients, seconds, paths, kEveryMs).c_str());
    std::printf("API on 1000000 messages, %d clients without pause:       %s\n", clients,
                RunLoad(web_load, api, clients, seconds, paths).c_str());
    std::fflush(stdout);
    close(server.in);
    waitpid(server.pid, nullptr, 0);
    close(server.out);

    // 2. The collector on the same store, its lines answering every poll.
    std::vector<std::unique_ptr<TerminalNetwork>> nets;
    std::vector<Terminal> terminals;
    std::string config = "collector = \"bench-run\"\n[store]\nurl = \"sqlite:" + db +
                         "\"\n[web]\nlisten = \"127.0.0.1:0\"\n";
    for (int l = 0; l < line_count; ++l) {
        nets.push_back(std::make_unique<TerminalNetwork>(32));
        if (!nets.back()->StartTcp(0)) return 1;
        config += "[[line]]\nname = \"l" + std::to_string(l) +
                  "\"\ntcp = \"127.0.0.1:" + std::to_string(nets.back()->TcpPort()) +
                  "\"\nterminals = [";
        for (int a = 1; a <= 32; ++a) {
            config += std::to_string(a) + (a < 32 ? ", " : "]\n");
            terminals.push_back({l, a, 0, 1});
        }
    }
    std::ofstream(folder + "/collect.toml") << config;
    Latencies lat;
    std::atomic<bool> stop{false}, record{false};
    std::thread feeder(Feed, std::ref(nets), std::ref(terminals), std::ref(lat), std::ref(stop));
    Child collector = Spawn({dirir, "collect", folder + "/collect.toml"}, 2, false);
    std::string log;
    const std::string web = WaitForLine(collector, std::regex("http://([0-9.]+:[0-9]+)/"), &log);
    if (web.empty()) {
        std::fprintf(stderr, "web_collect_bench: the collector did not start:\n%s", log.c_str());
        stop = true;
        feeder.join();
        return 1;
    }
    // The collector's log keeps coming: read it away so it never blocks.
    std::thread drain([fd = collector.out] {
        char buffer[4096];
        while (read(fd, buffer, sizeof buffer) > 0) {
        }
    });
    std::thread watcher(Watch, db, std::ref(lat), std::ref(stop), std::ref(record));
    std::this_thread::sleep_for(std::chrono::seconds(3));  // every line open and polling

    auto phase = [&](const char* name, bool with_clients, int every_ms = 0) {
        {
            std::lock_guard<std::mutex> hold(lat.lock);
            lat.samples_ms.clear();
        }
        const long rows0 = lat.rows, answers0 = lat.answers;
        const auto start = Clock::now();
        record = true;
        std::string load;
        if (with_clients)
            load = RunLoad(web_load, web, clients, seconds, paths, every_ms);
        else
            std::this_thread::sleep_for(std::chrono::seconds(seconds));
        record = false;
        const double took = std::chrono::duration<double>(Clock::now() - start).count();
        std::vector<double> samples;
        {
            std::lock_guard<std::mutex> hold(lat.lock);
            samples = lat.samples_ms;
        }
        std::printf("%d lines, %s %s\n", line_count, name,
                    Describe(samples, lat.rows - rows0, lat.answers - answers0, took).c_str());
        if (with_clients) std::printf("  API during collection: %s\n", load.c_str());
        std::fflush(stdout);
    };
    phase("without web clients (reference):   ", false);
    phase("with 200 web clients every 100 ms:  ", true, kEveryMs);
    phase("with 200 web clients without pause:", true);
    phase("without web clients again:         ", false);

    std::printf("%s\n", LoadAverage().c_str());
    kill(collector.pid, SIGTERM);
    waitpid(collector.pid, nullptr, 0);
    stop = true;
    watcher.join();
    feeder.join();
    drain.join();
    for (auto& net : nets) net->Stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
