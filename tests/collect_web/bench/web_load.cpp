// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Concurrent HTTP clients for the benchmarks: each keeps one connection and
// asks the given paths in turn until the time is up.
//   web_load HOST PORT CLIENTS SECONDS PATH... [--token FILE] [--every MS]
// --every: each client asks once every MS milliseconds (as a dashboard does)
// instead of again as soon as it has its answer.
// Prints "requests N failed N p50_ms X p99_ms X max_ms X".
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(
            stderr,
            "usage: web_load HOST PORT CLIENTS SECONDS PATH... [--token FILE] [--every MS]\n");
        return 2;
    }
    const std::string host = argv[1];
    const int port = std::stoi(argv[2]);
    const int clients = std::stoi(argv[3]);
    const double seconds = std::stod(argv[4]);
    std::vector<std::string> paths;
    std::string token;
    int every_ms = 0;
    for (int i = 5; i < argc; ++i) {
        if (std::string(argv[i]) == "--every" && i + 1 < argc) {
            every_ms = std::stoi(argv[++i]);
        } else if (std::string(argv[i]) == "--token" && i + 1 < argc) {
            std::ifstream in(argv[++i]);
            std::getline(in, token);
        } else {
            paths.push_back(argv[i]);
        }
    }
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(seconds));
    std::mutex lock;
    std::vector<double> all;
    std::atomic<long> failed{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            httplib::Client client(host, port);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            client.set_connection_timeout(10);
            client.set_read_timeout(30);
            httplib::Headers headers;
            if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
            std::vector<double> mine;
            // Paced clients start spread over one period, not all at once.
            auto next =
                Clock::now() + std::chrono::milliseconds(every_ms * c / std::max(1, clients));
            for (size_t i = static_cast<size_t>(c); Clock::now() < end; ++i) {
                if (every_ms > 0) {
                    std::this_thread::sleep_until(next);
                    next += std::chrono::milliseconds(every_ms);
                }
                const auto start = Clock::now();
                auto result = client.Get(paths[i % paths.size()], headers);
                const double ms =
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                if (!result || result->status != 200) {
                    failed++;
                    continue;
                }
                mine.push_back(ms);
            }
            std::lock_guard<std::mutex> hold(lock);
            all.insert(all.end(), mine.begin(), mine.end());
        });
    }
    for (auto& t : threads) t.join();
    std::sort(all.begin(), all.end());
    auto at = [&](double q) {
        return all.empty() ? 0.0
                           : all[std::min(all.size() - 1, static_cast<size_t>(q * all.size()))];
    };
    std::printf("requests %zu failed %ld p50_ms %.2f p99_ms %.2f max_ms %.2f\n", all.size(),
                failed.load(), at(0.5), at(0.99), all.empty() ? 0.0 : all.back());
    return failed.load() == 0 ? 0 : 1;
}
