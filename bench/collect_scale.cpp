// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The collector at scale: `dirir collect` with 384 lines of 32 terminals on
// TCP loopback (the terminals in processes of their own), every answer a
// message, once on SQLite and once on PostgreSQL (a server this program
// starts, fsync on). Printed side by side: messages answered and stored per
// second, the time from a message's arrival (received_at) to its row being
// readable, the collector's CPU per message split into the store's share (its
// writer and spool threads) and the rest (the library and the lines), the
// database server's CPU, and what was lost, doubled or out of order.
//
// DIRIR_SCALE_LINES, DIRIR_SCALE_SECONDS and DIRIR_SCALE_STORES ("sqlite,postgresql") size it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "collect_pg/pg_server.h"
#include "collect_scale_cpu.h"
#include "collect_scale_sims.h"
#include "store.h"

// Measures the collector program from outside, one full run per store. A run forks the simulated
// terminals, writes a configuration, spawns the collector and follows its database through a
// second store handle. Around a timed window it reads the terminals' counts, the rows seen by the
// watcher thread and CPU times from /proc; afterwards it drains the terminals and compares the
// totals. Within a run the terminals must be forked before the watcher thread starts, and the
// reader has to wait for the collector to set up the schema.
extern char** environ;

namespace bench {
namespace {

using dirir::collect::Millis;

Millis WallMillis() {
    using namespace std::chrono;
    // The system clock, not the steady one, because the result is compared with received_at, a
    // wall-clock time written by another process.
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// An unset or empty variable gives the fallback.
int EnvInt(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::atoi(text) : fallback;
}

// The results of one run. A failure text means the figures were not completed: Print shows a dash
// in each row and main returns 1.
struct Figures {
    double answered_per_s = 0, stored_per_s = 0;
    long long backlog = 0;  // answered but not readable at the window's end
    double median_ms = 0, p99_ms = 0;
    // A negative server_us means that there was no separate server process to measure; it is
    // printed as "in-process".
    double cpu_us = 0, store_us = 0, other_us = 0, server_us = -1;
    double load = 0;  // the machine's 1-minute load average when the window ended
    // These four cover the whole run, warm-up and draining included, not just the measured window.
    long long acked = 0, stored = 0, doubled = 0, gaps = 0;
    bool named = false;  // the store's threads were found by name
    std::string failure;
};

// Reads every new row as another program would, checks each terminal's
// numbers go 0, 1, 2... and, while `timing` is set, notes how long each row
// took from received_at to here.
class RowWatcher {
  public:
    // The thread starts inside the initializer list, and members are initialized in declaration
    // order. thread_ must therefore stay the last member, or Run() could use the lock or the map
    // before they exist.
    explicit RowWatcher(dirir::collect::Store& store) : store_(store), thread_([this] { Run(); }) {}
    ~RowWatcher() {
        stop_ = true;
        thread_.join();
    }
    std::atomic<bool> timing{false};
    std::atomic<long long> rows{0};
    // Returns a copy taken under the lock, since the thread may still be adding to the vector.
    std::vector<int> Latencies() {
        std::lock_guard<std::mutex> hold(lock_);
        return latencies_;
    }
    long long Doubled() const { return doubled_; }
    long long Gaps() const { return gaps_; }

  private:
    void Run() {
        int64_t after = 0;
        while (!stop_) {
            std::vector<dirir::collect::StoredMessage> page;
            dirir::collect::MessageQuery query;
            query.after_id = after;
            query.limit = 20000;
            dirir::collect::StoreError error;
            // A failed query counts as an empty page: the position does not move and the same rows
            // are asked for again after the short sleep.
            if (!store_.Messages(query, page, error)) page.clear();
            // Taken once, after the query has returned, so every row of a page is timed to the
            // moment the whole page was readable.
            const Millis now = WallMillis();
            for (const auto& m : page) {
                after = m.id;
                int line = 0, terminal = 0;
                long long n = 0;
                // A row with another body is left out of the order check and the latencies, but
                // still counts in rows.
                if (std::sscanf(m.row.body.c_str(), "L%d T%d N%lld", &line, &terminal, &n) != 3)
                    continue;
                long long& expected = next_[line * 64 + terminal];
                // Only about the first five deviations are printed, so a bad run does not flood
                // the output.
                if (n != expected && doubled_ + gaps_ < 5)
                    std::fprintf(stderr,
                                 "row %lld: line %d terminal %d sent N%lld where N%lld was due\n",
                                 static_cast<long long>(m.id), line, terminal, n, expected);
                // With 5 expected, N3 counts as doubled and 5 stays due. N7 counts as one gap,
                // however many numbers are missing, and 8 is due next; an N5 arriving after that
                // counts as doubled.
                if (n < expected) ++doubled_;
                if (n > expected) ++gaps_;
                expected = std::max(expected, n + 1);
                if (timing) {
                    std::lock_guard<std::mutex> hold(lock_);
                    latencies_.push_back(static_cast<int>(now - m.row.received_at));
                }
            }
            // Raised only after the page has been checked, so whoever sees the count also finds
            // the doubled rows and gaps of those rows already recorded.
            rows += static_cast<long long>(page.size());
            // A full page suggests more rows are waiting, so the next query follows at once. The
            // pause otherwise adds about 5 ms at most to a measured latency.
            if (page.size() < 20000) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    dirir::collect::Store& store_;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::vector<int> latencies_;
    std::map<int, long long> next_;
    std::atomic<long long> doubled_{0}, gaps_{0};
    std::thread thread_;
};

std::string ConfigText(const std::string& url, const std::string& password_file,
                       const std::string& folder, const std::vector<unsigned>& ports,
                       int terminals) {
    std::string text = "collector = \"bench\"\n[store]\nurl = \"" + url + "\"\n";
    if (!password_file.empty()) text += "password_file = \"" + password_file + "\"\n";
    text += "spool = \"" + folder + "/spool.db\"\n[web]\nlisten = \"\"\n";
    std::string list;
    // Three terminals give "1, 2, 3"; the same list serves every line.
    for (int t = 1; t <= terminals; ++t) list += (t == 1 ? "" : ", ") + std::to_string(t);
    for (size_t i = 0; i < ports.size(); ++i)
        text += "[[line]]\nname = \"l" + std::to_string(i) +
                "\"\ntcp = \"127.0.0.1:" + std::to_string(ports[i]) + "\"\nterminals = [" + list +
                "]\npoll_interval_ms = 10\n";
    return text;
}

pid_t SpawnCollector(const std::string& config, const std::string& log) {
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // File actions run in the order they were added: standard output is the log by now, so
    // standard error joins it there.
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    // Local strings, because argv needs writable characters; they live until posix_spawn has
    // returned.
    std::string tool = DIRIR_TOOL, collect = "collect", path = config;
    char* argv[] = {tool.data(), collect.data(), path.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, tool.c_str(), &files, nullptr, argv, environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&files);
    return pid;
}

bool Eventually(const std::function<bool()>& pred, int seconds) {
    // Twenty tries a second: 30 seconds means 600 tries 50 ms apart, plus a last one at the end.
    // Time spent in the predicate itself comes on top.
    for (int i = 0; i < seconds * 20; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return pred();
}

double Split(const std::map<std::string, double>& before,
             const std::map<std::string, double>& after, bool store, bool& named) {
    double total = 0;
    for (const auto& [name, seconds] : after) {
        // Matched by prefix, so threads with something after these names count as the store's too.
        const bool is_store =
            name.rfind("dirir-store", 0) == 0 || name.rfind("dirir-spool", 0) == 0;
        // Set before the filter below, so either call to Split can find the names.
        named = named || is_store;
        if (is_store != store) continue;
        auto was = before.find(name);
        // A name that was not there at the start counts from zero.
        total += seconds - (was != before.end() ? was->second : 0);
    }
    return total;
}

Figures Run(const std::string& kind, int lines, int terminals, int seconds) {
    Figures f;
    // One process per 16 lines: 384 lines give 24 processes, and fewer than 32 lines give one.
    ScaleSims sims(lines, terminals, std::max(1, lines / 16));
    char pattern[] = "/tmp/dirir-scale-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    std::unique_ptr<dirir::test::PgServer> pg;
    std::string url = "sqlite:" + folder + "/collect.db", password_file;
    if (kind == "postgresql") {
        pg = std::make_unique<dirir::test::PgServer>(true);
        url = pg->Url();
        password_file = pg->PasswordFile();
    }
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the collector is spawned.
    std::ofstream(folder + "/collect.toml")
        << ConfigText(url, password_file, folder, sims.Ports(), terminals);
    const pid_t collector = SpawnCollector(folder + "/collect.toml", folder + "/collector.log");
    std::unique_ptr<dirir::collect::Store> reader;
    // The reader asks not to create the schema, so opening is retried until the collector has done
    // so and a version above 0 can be read.
    Eventually(
        [&] {
            dirir::collect::StoreOptions options;
            options.url = url;
            options.password_file = password_file;
            options.collector = "bench-reader";
            options.exclusive = false;
            options.create = false;
            dirir::collect::StoreError error;
            reader = dirir::collect::OpenStore(options, error);
            return reader != nullptr && reader->SchemaVersion() > 0;
        },
        30);
    if (collector < 0 || reader == nullptr) {
        // The folder is left in place here and in the next failure, because the message points to
        // the log inside it.
        f.failure = "the collector did not start (" + folder + "/collector.log)";
        return f;
    }
    {
        // The watcher uses the reader, so this block must end, joining its thread, before the
        // reader is reset.
        RowWatcher watcher(*reader);
        if (!Eventually([&] { return watcher.rows > 0; }, 60)) {
            f.failure = "no message was stored (" + folder + "/collector.log)";
            kill(collector, SIGTERM);
            waitpid(collector, nullptr, 0);
            return f;
        }
        std::this_thread::sleep_for(std::chrono::seconds(5));  // every line open and busy
        long server_pid = 0;
        // The first line of postmaster.pid is the server's process id. On SQLite it stays 0 and
        // the server's CPU is not measured.
        if (pg) std::ifstream(pg->Dir() + "/data/postmaster.pid") >> server_pid;
        const auto cpu0 = ThreadSeconds(collector);
        const double server0 = server_pid ? FamilySeconds(server_pid) : 0;
        const long long answered0 = sims.Answered(), rows0 = watcher.rows;
        const auto t0 = std::chrono::steady_clock::now();
        watcher.timing = true;
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        watcher.timing = false;
        const long long answered1 = sims.Answered(), rows1 = watcher.rows;
        const auto cpu1 = ThreadSeconds(collector);
        const double server1 = server_pid ? FamilySeconds(server_pid) : 0;
        const double span =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::ifstream("/proc/loadavg") >> f.load;

        f.answered_per_s = static_cast<double>(answered1 - answered0) / span;
        f.stored_per_s = static_cast<double>(rows1 - rows0) / span;
        // Uses totals since the start rather than the window's differences, so rows left over from
        // the warm-up count too: 500,000 answered and 499,200 read give 800.
        f.backlog = answered1 - rows1;
        // At least 1, so that a window without rows does not divide by zero.
        const double messages = static_cast<double>(std::max(1LL, rows1 - rows0));
        f.store_us = Split(cpu0, cpu1, true, f.named) * 1e6 / messages;
        f.other_us = Split(cpu0, cpu1, false, f.named) * 1e6 / messages;
        f.cpu_us = f.store_us + f.other_us;
        if (server_pid) f.server_us = (server1 - server0) * 1e6 / messages;
        std::vector<int> latencies = watcher.Latencies();
        std::sort(latencies.begin(), latencies.end());
        if (!latencies.empty()) {
            f.median_ms = latencies[latencies.size() / 2];
            // With 200 samples this is index 198; the minimum keeps the index inside the vector.
            f.p99_ms = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
        }
        // Draining stops new messages, so it has to come after all readings of the window. From
        // here the acknowledged total is final and the rows can catch up with it.
        f.acked = sims.Drain();
        // The result is not used: if time runs out, stored stays below acked and main reports
        // failure.
        Eventually([&] { return watcher.rows >= f.acked; }, 60);
        f.stored = watcher.rows;
        f.doubled = watcher.Doubled();
        f.gaps = watcher.Gaps();
    }
    kill(collector, SIGTERM);
    // Waits for the collector to end before its server is stopped and its folder removed.
    waitpid(collector, nullptr, 0);
    reader.reset();
    pg.reset();
    std::filesystem::remove_all(folder);
    return f;
}

void Print(const std::vector<std::pair<std::string, Figures>>& runs, int lines, int terminals,
           int seconds) {
    std::printf(
        "%d lines x %d terminals, every answer a message, %d s measured after 5 s of warm-up\n",
        lines, terminals, seconds);
    std::printf("%-44s", "");
    for (const auto& [kind, f] : runs) std::printf("%14s", kind.c_str());
    std::printf("   goal / reference\n");
    // Prints one line of the table, with a column per run; value turns a run's figures into text.
    auto row = [&](const char* label, const char* reference, auto value) {
        std::printf("%-44s", label);
        for (const auto& run : runs) {
            if (!run.second.failure.empty()) {
                std::printf("%14s", "-");
                continue;
            }
            std::printf("%14s", value(run.second).c_str());
        }
        std::printf("   %s\n", reference);
    };
    auto num = [](double v, int decimals) {
        char text[32];
        std::snprintf(text, sizeof text, "%.*f", decimals, v);
        return std::string(text);
    };
    row("messages answered per second", "(the terminals' count)",
        [&](const Figures& f) { return num(f.answered_per_s, 0); });
    row("messages stored per second", "= answered",
        [&](const Figures& f) { return num(f.stored_per_s, 0); });
    row("answered, not yet readable at the end", "no growing backlog",
        [&](const Figures& f) { return std::to_string(f.backlog); });
    row("arrival to readable row, median (ms)", "(a batch gathers up to 50 ms)",
        [&](const Figures& f) { return num(f.median_ms, 0); });
    row("arrival to readable row, p99 (ms)", "<= 100",
        [&](const Figures& f) { return num(f.p99_ms, 0); });
    row("collector CPU per message (us)", "", [&](const Figures& f) { return num(f.cpu_us, 1); });
    row("  library and lines (us)", "(the reference: the same for both stores)",
        [&](const Figures& f) { return num(f.other_us, 1); });
    // Without a matching thread name the store's share would read as 0, so "unnamed" is printed
    // instead.
    row("  the store's threads (us)", "<= 10",
        [&](const Figures& f) { return f.named ? num(f.store_us, 1) : std::string("unnamed"); });
    row("database server CPU per message (us)", "(its own processes)", [&](const Figures& f) {
        return f.server_us < 0 ? std::string("in-process") : num(f.server_us, 1);
    });
    row("acknowledged by the master / stored", "equal",
        [&](const Figures& f) { return std::to_string(f.acked) + "/" + std::to_string(f.stored); });
    row("doubled / gaps in a terminal's order", "0 / 0", [&](const Figures& f) {
        return std::to_string(f.doubled) + " / " + std::to_string(f.gaps);
    });
    row("machine load average (15 cores)", "(other work on the machine)",
        [&](const Figures& f) { return num(f.load, 1); });
    for (const auto& [kind, f] : runs)
        if (!f.failure.empty()) std::printf("%s: %s\n", kind.c_str(), f.failure.c_str());
}

}  // namespace
}  // namespace bench

int main() {
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    // Raises the soft limit to the hard one. It is done before any run because the forked
    // terminals and the spawned collector inherit it, and each line needs its own sockets.
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    signal(SIGPIPE, SIG_IGN);
    const int lines = bench::EnvInt("DIRIR_SCALE_LINES", 384);
    const int seconds = bench::EnvInt("DIRIR_SCALE_SECONDS", 20);
    const char* stores = std::getenv("DIRIR_SCALE_STORES");
    std::string list = stores != nullptr && *stores != '\0' ? stores : "sqlite,postgresql";
    std::vector<std::pair<std::string, bench::Figures>> runs;
    // For "sqlite,postgresql" the pieces start at 0 and 7; the next start, 18, is past the length
    // of 17 and ends the loop. Empty pieces are skipped, and any name other than "postgresql" runs
    // on SQLite.
    for (size_t start = 0; start <= list.size();) {
        size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        const std::string kind = list.substr(start, end - start);
        if (!kind.empty()) runs.emplace_back(kind, bench::Run(kind, lines, 32, seconds));
        start = end + 1;
    }
    bench::Print(runs, lines, 32, seconds);
    // The exit status reflects failed runs, doubled rows and totals that differ; gaps are only
    // printed.
    for (const auto& [kind, f] : runs)
        if (!f.failure.empty() || f.doubled != 0 || f.acked != f.stored) return 1;
    return 0;
}
