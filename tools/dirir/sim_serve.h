// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// What `dirir sim base` and `dirir sim terminals` share: where a simulated
// peer serves and how it runs until it is stopped.
#pragma once

#include <CLI/CLI.hpp>
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

namespace dirir::tool {

// --pty (the default) or --tcp PORT on 127.0.0.1, never both.
inline void AddServeOptions(CLI::App& cmd, bool& pty, int& tcpPort) {
    auto* flag = cmd.add_flag("--pty", pty, "serve on a pty and print its slave path (default)");
    cmd.add_option("--tcp", tcpPort, "listen on 127.0.0.1:PORT (0 picks one)")
        ->check(CLI::Range(0, 65535))
        ->excludes(flag);
}

inline std::atomic<bool> g_serveStop{false};

inline void OnServeStop(int) {
    g_serveStop = true;
}

// Calls `each` every 50 ms until SIGINT or SIGTERM comes, or until `seconds`
// have passed when it is above 0.
template <typename Each>
void ServeUntilStopped(int seconds, Each each) {
    std::signal(SIGINT, OnServeStop);
    std::signal(SIGTERM, OnServeStop);
    const auto start = std::chrono::steady_clock::now();
    while (!g_serveStop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        each();
        if (seconds > 0 &&
            std::chrono::steady_clock::now() - start >= std::chrono::seconds(seconds))
            break;
    }
}

}  // namespace dirir::tool
