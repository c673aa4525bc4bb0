// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// `dirir collect`'s entry points: each returns the process's exit status
// (0 done, 1 failed, 2 bad configuration or usage).
#pragma once

#include <string>

namespace dirir::collect {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

struct RunOptions {
    bool verbose = false;  // a log line for each transaction too
};

// Runs the collector on the configuration until SIGTERM or SIGINT.
int RunCollector(const std::string& config_path, const RunOptions& options);

// Checks the configuration without opening anything; prints each error as
// FILE:LINE:COLUMN: sentence on stderr.
int CheckConfig(const std::string& config_path);

// Queues one message in the outbox of the configuration's store.
int SendMessage(const std::string& config_path, const std::string& line, int terminal,
                const std::string& text);

// Simulated lines in a temporary folder, the collector on them for `seconds`,
// then what it collected.
int RunDemo(int seconds);

}  // namespace dirir::collect
