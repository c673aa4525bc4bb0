// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "log.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "clock.h"

namespace dirir::collect {

namespace {
// Writes time-stamped lines to stderr from several threads, with an atomic switch for the detailed
// ones.
std::atomic<bool> verbose{false};
std::mutex lock;
}  // namespace

void SetLogVerbose(bool on) {
    verbose = on;
}
bool LogVerbose() {
    return verbose;
}

void Log(const std::string& text) {
    const std::string line = IsoTime(WallMillis()) + " " + text + "\n";
    // The line is already complete here, so the lock covers only the output and lines never mix.
    std::lock_guard<std::mutex> hold(lock);
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

void LogDetail(const std::string& text) {
    if (verbose) Log(text);
}

}  // namespace dirir::collect
