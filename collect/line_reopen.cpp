// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "line_reopen.h"

#include <algorithm>

#include "clock.h"

namespace dirir::collect {

// Reports a line's openings and failures to the status model and the event log, and works out the
// pause before the next try. A failure makes the next opening count as a return; an opening resets
// the pause.
void LineReopen::Opened(const std::string& address, int32_t rate) {
    context_.status.SetLineState(line_, LineState::Open, "", 0, WallMillis());
    context_.writer.Event(line_, 0, failed_ ? "line_back" : "line_opened",
                          address + " at " + std::to_string(rate) + " bit/s");
    failed_ = false;
    pause_ms_ = kFirstPauseMs;
}

int64_t LineReopen::Failed(const std::string& address, const std::string& reason) {
    // The pause returned is the one before doubling: 32000 is followed by 60000, not 64000.
    const int64_t pause = pause_ms_;
    const Millis now = WallMillis();
    context_.status.SetLineState(line_, LineState::Failed, reason, now + pause, now);
    context_.writer.Event(
        line_, 0, "line_failed",
        address + ": " + reason + "; next try in " + std::to_string(pause / 1000) + " s");
    failed_ = true;
    pause_ms_ = std::min(pause * 2, kLongestPauseMs);
    return pause;
}

}  // namespace dirir::collect
