// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// One terminal's counts over the master's statistics: what changed since the
// last look, running totals that survive a reopen, and whether it went silent
// (no answer for a number of polls in a row) or came back.
#pragma once

#include <cstdint>

namespace dirir::collect {

// What the master says about the terminal (its counters since the line opened).
struct TerminalSample {
    int64_t answered = 0;  // successful polls
    int64_t failures = 0;  // failed transactions
    int64_t retries = 0;
    int64_t bytes_sent = 0;
    int64_t bytes_received = 0;
    bool last_failure_was_timeout = false;  // the last failed attempt had no answer
};

struct TerminalTotals {
    int64_t polls = 0;  // answered + failed
    int64_t answers = 0;
    int64_t timeouts = 0;
    int64_t errors = 0;
    int64_t retries = 0;
    int64_t bytes_sent = 0;
    int64_t bytes_received = 0;
};

enum class SilenceChange { None, WentSilent, CameBack };

class TerminalWatch {
  public:
    // In a type-3 network a terminal with nothing to say stays silent, and the
    // master counts the poll as done after its `tries` attempts: there an
    // unanswered poll shows only as tries - 1 repeated sends.
    TerminalWatch(int silent_after_polls, int network, int tries)
        : silent_after_(silent_after_polls), quiet_polls_done_(network == 3), tries_(tries) {}

    // The line was (re)opened: the master's counters start again from zero.
    void LineOpened() { have_last_ = false, last_ = {}; }
    // Takes a new sample; `delta` gets the change since the previous one.
    SilenceChange Update(const TerminalSample& sample, TerminalTotals& delta);

    const TerminalTotals& totals() const { return totals_; }
    bool silent() const { return silent_; }

  private:
    int silent_after_;
    bool quiet_polls_done_;
    int tries_;
    bool have_last_ = false;
    TerminalSample last_;
    TerminalTotals totals_;
    int64_t unanswered_in_row_ = 0;
    bool silent_ = false;
};

}  // namespace dirir::collect
