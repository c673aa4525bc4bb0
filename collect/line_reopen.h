// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The events and states of a line that opens, fails and is opened again
// after a growing pause (1 s, 2 s, 4 s ... 60 s).
#pragma once

#include <cstdint>
#include <string>

#include "line_context.h"

namespace dirir::collect {

class LineReopen {
  public:
    LineReopen(LineContext& context, std::string line)
        : context_(context), line_(std::move(line)) {}

    // line_opened the first time, line_back after a failure; the pause starts again at 1 s.
    void Opened(const std::string& address, int32_t rate);
    // line_failed with the reason; returns how long to wait before the next try.
    int64_t Failed(const std::string& address, const std::string& reason);

  private:
    LineContext& context_;
    std::string line_;
    int64_t pause_ms_ = kFirstPauseMs;
    bool failed_ = false;
    static constexpr int64_t kFirstPauseMs = 1000;
    static constexpr int64_t kLongestPauseMs = 60000;
};

}  // namespace dirir::collect
