// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "terminal_watch.h"

#include <algorithm>

namespace dirir::collect {

// Turns the master's growing counters into the change since the last sample, adds it to the
// running totals and counts unanswered polls in a row. LineOpened drops the last sample but keeps
// the totals and that count. The result reports a change of state, so a long silence gives
// WentSilent once.
SilenceChange TerminalWatch::Update(const TerminalSample& sample, TerminalTotals& delta) {
    // The first look after an open counts from zero: the master's counters
    // started with the line.
    const TerminalSample base = have_last_ ? last_ : TerminalSample{};
    have_last_ = true;
    last_ = sample;
    // A counter that reads lower than before counts as no change.
    auto grew = [](int64_t now, int64_t before) { return std::max<int64_t>(now - before, 0); };
    delta = {};
    const int64_t done = grew(sample.answered, base.answered);
    const int64_t failed = grew(sample.failures, base.failures);
    delta.retries = grew(sample.retries, base.retries);
    // With 3 tries, 5 polls done and 4 retries, 4 / 2 = 2 polls went unanswered and 3 were
    // answered. Testing tries_ > 1 also prevents a division by zero.
    const int64_t unanswered =
        quiet_polls_done_ && tries_ > 1 ? std::min(done, delta.retries / (tries_ - 1)) : 0;
    delta.answers = done - unanswered;
    (sample.last_failure_was_timeout ? delta.timeouts : delta.errors) = failed;
    delta.timeouts += unanswered;
    delta.polls = done + failed;
    delta.bytes_sent = grew(sample.bytes_sent, base.bytes_sent);
    delta.bytes_received = grew(sample.bytes_received, base.bytes_received);
    totals_.polls += delta.polls;
    totals_.answers += delta.answers;
    totals_.timeouts += delta.timeouts;
    totals_.errors += delta.errors;
    totals_.retries += delta.retries;
    totals_.bytes_sent += delta.bytes_sent;
    totals_.bytes_received += delta.bytes_received;

    // One answer resets the count, even if other polls in the same sample failed.
    if (delta.answers > 0) {
        unanswered_in_row_ = 0;
        if (silent_) {
            silent_ = false;
            return SilenceChange::CameBack;
        }
        return SilenceChange::None;
    }
    unanswered_in_row_ += failed + unanswered;
    if (!silent_ && unanswered_in_row_ >= silent_after_) {
        silent_ = true;
        return SilenceChange::WentSilent;
    }
    return SilenceChange::None;
}

}  // namespace dirir::collect
