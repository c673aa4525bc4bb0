// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "status.h"

#include <algorithm>
#include <chrono>

namespace dirir::collect {

namespace {

// Keeps the live picture of the collector in memory: lines with their terminals, jobs and
// counters. The collecting side reports changes through the setters and Count methods, and readers
// get copies, all under lock_, so no reader sees a half-made update. Rates and the minute history
// are worked out when a line is read. A commit raises the version and wakes those in
// WaitForChange. Commands go the other way, to a handler guarded by its own lock.
Millis Now() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

constexpr int64_t kHistoryMinutes = 60;
constexpr Millis kRateWindow = 10000;  // polls per second over the last 10 s

// The pointer leads into the line's own vector, so it holds only under lock_ and until the
// terminals are replaced. Null when the address is unknown.
TerminalStatus* FindTerminal(LineStatus& line, int address) {
    for (TerminalStatus& terminal : line.terminals)
        if (terminal.address == address) return &terminal;
    return nullptr;
}

}  // namespace

const char* LineStateName(LineState state) {
    switch (state) {
        case LineState::Opening:
            return "opening";
        case LineState::Open:
            return "open";
        case LineState::Failed:
            return "failed";
        case LineState::Closed:
            return "closed";
    }
    // Reached only by a value outside the enum.
    return "unknown";
}

// Needs lock_ held by the caller. The history has one entry for each of the last 60 minutes,
// oldest first, with zeros where nothing was counted: at minute 1000 it runs from 941 to 1000.
LineStatus StatusModel::Snapshot(const LineEntry& entry, Millis now) const {
    LineStatus line = entry.status;
    const int64_t this_minute = now / 60000;
    for (int64_t minute = this_minute - kHistoryMinutes + 1; minute <= this_minute; ++minute) {
        auto found = entry.minutes.find(minute);
        line.history.push_back(found != entry.minutes.end() ? found->second
                                                            : MinuteCounts{minute, 0, 0, 0});
    }
    int64_t polls = 0;
    Millis oldest = now;
    // Old entries are skipped again here, because CountTerminal drops them only when new polls
    // arrive and a quiet line would otherwise keep its last rate.
    for (const auto& [at, count] : entry.recent_polls)
        if (at > now - kRateWindow) polls += count, oldest = std::min(oldest, at);
    // Divides by the time since the oldest poll counted, not by the full window, so a line just
    // started is not shown too slow: 20 polls since 4 s ago give 5 per second. The floor of one
    // second avoids dividing by zero and keeps a first poll from showing a huge rate.
    const double span = static_cast<double>(std::max<Millis>(now - oldest, 1000)) / 1000.0;
    line.polls_per_second = polls > 0 ? static_cast<double>(polls) / span : 0.0;
    return line;
}

std::vector<LineStatus> StatusModel::Lines() const {
    std::lock_guard<std::mutex> hold(lock_);
    // One time for the whole list, so the histories of all lines cover the same minutes.
    const Millis now = Now();
    std::vector<LineStatus> lines;
    // In the order the lines were first set. SetLine and RemoveLine change order_ and lines_
    // together; a name missing from the map would make at() throw.
    for (const std::string& name : order_) lines.push_back(Snapshot(lines_.at(name), now));
    return lines;
}

bool StatusModel::Line(const std::string& name, LineStatus& line) const {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = lines_.find(name);
    if (found == lines_.end()) return false;
    line = Snapshot(found->second, Now());
    return true;
}

std::vector<JobStatus> StatusModel::Jobs() const {
    std::lock_guard<std::mutex> hold(lock_);
    return jobs_;
}

CollectorStatus StatusModel::Collector() const {
    std::lock_guard<std::mutex> hold(lock_);
    return collector_;
}

uint64_t StatusModel::Version() const {
    std::lock_guard<std::mutex> hold(lock_);
    return version_;
}

// Returns at once if the version already differs from `seen`, so a change between two calls is not
// lost. A result equal to `seen` means the time ran out.
uint64_t StatusModel::WaitForChange(uint64_t seen, int milliseconds) const {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait_for(hold, std::chrono::milliseconds(milliseconds),
                      [&] { return version_ != seen; });
    return version_;
}

// Needs lock_ held by the caller, as WaitForChange tests the version under it.
void StatusModel::Bump() {
    ++version_;
    changed_.notify_all();
}

// Holds handler_lock_ and not lock_, so the handler may update this model while it works and
// readers are not held up. The handler must not call SetHandler or another command from inside, as
// that would wait for itself.
CommandResult StatusModel::QueueOutbox(const std::string& line, int terminal,
                                       const std::string& text) {
    std::lock_guard<std::mutex> hold(handler_lock_);
    if (handler_ == nullptr) return {CommandResult::Unavailable, "the collector is not running", 0};
    return handler_->QueueOutbox(line, terminal, text);
}

CommandResult StatusModel::RunJobNow(int job) {
    std::lock_guard<std::mutex> hold(handler_lock_);
    if (handler_ == nullptr) return {CommandResult::Unavailable, "the collector is not running", 0};
    return handler_->RunJobNow(job);
}

CommandResult StatusModel::SetClocks(const std::string& line) {
    std::lock_guard<std::mutex> hold(handler_lock_);
    if (handler_ == nullptr) return {CommandResult::Unavailable, "the collector is not running", 0};
    return handler_->SetClocks(line);
}

// Waits for a command in progress, so the handler can go away once this returns.
void StatusModel::SetHandler(CommandHandler* handler) {
    std::lock_guard<std::mutex> hold(handler_lock_);
    // Null takes the handler away; later commands then answer Unavailable.
    handler_ = handler;
}

void StatusModel::SetCollector(const std::string& collector, const std::string& store,
                               const std::string& version, Millis started_at) {
    std::lock_guard<std::mutex> hold(lock_);
    collector_.collector = collector;
    collector_.store = store;
    collector_.version = version;
    collector_.started_at = started_at;
}

void StatusModel::SetWebListen(const std::string& address) {
    std::lock_guard<std::mutex> hold(lock_);
    collector_.web_listen = address;
}

void StatusModel::SetLine(const LineStatus& line) {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = lines_.find(line.name);
    if (found == lines_.end()) {
        order_.push_back(line.name);
        lines_[line.name].status = line;
        return;
    }
    // A changed line keeps its history and its terminals' counts.
    LineStatus& status = found->second.status;
    std::vector<TerminalStatus> terminals = line.terminals;
    // Terminals are matched by address. A known one keeps its counts and state and takes only the
    // new name; one absent from the new list is dropped.
    for (TerminalStatus& terminal : terminals)
        if (const TerminalStatus* old = FindTerminal(status, terminal.address)) {
            const std::string name = terminal.name;
            terminal = *old;
            terminal.name = name;
        }
    // State, reason and the other settings come from the caller; only the totals and the last
    // event are carried over. The minute counts and recent polls sit beside the status in the
    // entry and are not touched.
    LineStatus replaced = line;
    replaced.terminals = std::move(terminals);
    replaced.polls = status.polls;
    replaced.errors = status.errors;
    replaced.last_event = status.last_event;
    replaced.last_event_at = status.last_event_at;
    status = std::move(replaced);
}

// The history goes with the line. Late reports for the name are then ignored, since the other
// setters look it up and never create it.
void StatusModel::RemoveLine(const std::string& name) {
    std::lock_guard<std::mutex> hold(lock_);
    lines_.erase(name);
    std::erase(order_, name);
}

void StatusModel::SetLineState(const std::string& name, LineState state, const std::string& reason,
                               Millis reopen_at, Millis now) {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = lines_.find(name);
    if (found == lines_.end()) return;
    LineStatus& line = found->second.status;
    // Moves only when the state really changes: a line failed since 1000 and reported failed again
    // at 5000 still says 1000, though its reason and reopen time are new.
    if (line.state != state) line.state_since = now;
    line.state = state;
    line.reason = reason;
    line.reopen_at = reopen_at;
}

void StatusModel::SetTransfer(const std::string& name, bool running) {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = lines_.find(name);
    if (found != lines_.end()) found->second.status.transfer_running = running;
}

void StatusModel::SetLastEvent(const std::string& name, const std::string& text, Millis at) {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = lines_.find(name);
    if (found == lines_.end()) return;
    found->second.status.last_event = text;
    found->second.status.last_event_at = at;
}

// The numbers are increases, not totals. Timeouts stay apart for the terminal but count as errors
// for the line and the minute: 1 error and 2 timeouts add 3 there. An unknown address still counts
// for the line.
void StatusModel::CountTerminal(const std::string& name, int address, int64_t polls,
                                int64_t answers, int64_t timeouts, int64_t errors, Millis now) {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = lines_.find(name);
    if (found == lines_.end()) return;
    LineEntry& entry = found->second;
    entry.status.polls += polls;
    entry.status.errors += errors + timeouts;
    if (TerminalStatus* terminal = FindTerminal(entry.status, address)) {
        terminal->polls += polls;
        terminal->answers += answers;
        terminal->timeouts += timeouts;
        terminal->errors += errors;
    }
    MinuteCounts& minute = entry.minutes[now / 60000];
    minute.minute = now / 60000;
    minute.polls += polls;
    minute.answers += answers;
    minute.errors += errors + timeouts;
    // Keeps just the minutes Snapshot can show: at minute 1000, 940 and older go.
    while (!entry.minutes.empty() && entry.minutes.begin()->first <= now / 60000 - kHistoryMinutes)
        entry.minutes.erase(entry.minutes.begin());
    if (polls > 0) {
        // Polls within the same clock second share one entry under the first one's time, which
        // keeps the list short: 12300 and 12900 are joined, 13000 starts a new entry.
        if (!entry.recent_polls.empty() && entry.recent_polls.back().first / 1000 == now / 1000)
            entry.recent_polls.back().second += polls;
        else
            entry.recent_polls.emplace_back(now, polls);
        // The same limit as in Snapshot: an entry exactly 10 s old is out.
        while (!entry.recent_polls.empty() && entry.recent_polls.front().first <= now - kRateWindow)
            entry.recent_polls.erase(entry.recent_polls.begin());
    }
}

void StatusModel::SetTerminalAnswer(const std::string& name, int address, Millis at) {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = lines_.find(name);
    if (found == lines_.end()) return;
    if (TerminalStatus* terminal = FindTerminal(found->second.status, address))
        terminal->last_answer = at;
}

void StatusModel::SetTerminalSilent(const std::string& name, int address, bool silent) {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = lines_.find(name);
    if (found == lines_.end()) return;
    if (TerminalStatus* terminal = FindTerminal(found->second.status, address))
        terminal->silent = silent;
}

void StatusModel::SetJobs(std::vector<JobStatus> jobs) {
    std::lock_guard<std::mutex> hold(lock_);
    jobs_ = std::move(jobs);
}

// Replaces the whole entry with the same id; a job not in the list is ignored, not added.
void StatusModel::UpdateJob(const JobStatus& job) {
    std::lock_guard<std::mutex> hold(lock_);
    for (JobStatus& known : jobs_)
        if (known.id == job.id) known = job;
}

void StatusModel::CountCommit(int64_t messages, double seconds) {
    std::lock_guard<std::mutex> hold(lock_);
    CollectorCounters& counters = collector_.counters;
    counters.messages_stored += messages;
    counters.commits += 1;
    counters.commit_seconds_sum += seconds;
    // The buckets are cumulative: a commit counts in each one whose bound it does not exceed. One
    // slower than every bound shows only in the count and the sum.
    for (size_t i = 0; i < kCommitBucketCount; ++i)
        if (seconds <= kCommitBuckets[i]) counters.commit_buckets[i] += 1;
    Bump();
}

void StatusModel::CountOutbox(bool sent) {
    std::lock_guard<std::mutex> hold(lock_);
    (sent ? collector_.counters.outbox_sent : collector_.counters.outbox_failed) += 1;
}

void StatusModel::CountTransferBytes(int64_t bytes) {
    std::lock_guard<std::mutex> hold(lock_);
    collector_.counters.transfer_bytes += bytes;
}

// Whether the store is fine depends on two reports, this one and SetStoreAway. Each is kept on its
// own, so clearing one cannot hide the other, and this one's error is shown first when both are
// bad.
void StatusModel::SetStoreState(bool ok, const std::string& error, int64_t backlog_rows) {
    std::lock_guard<std::mutex> hold(lock_);
    writer_store_ok_ = ok;
    writer_store_error_ = ok ? "" : error;
    collector_.counters.store_ok = ok && !store_away_;
    collector_.counters.store_error = !ok ? error : store_away_ ? store_away_why_ : "";
    collector_.counters.backlog_rows = backlog_rows;
}

// While away is set, a good report through SetStoreState still leaves store_ok false and shows
// `why`; it turns true only once both agree.
void StatusModel::SetStoreAway(bool away, const std::string& why) {
    std::lock_guard<std::mutex> hold(lock_);
    store_away_ = away;
    store_away_why_ = away ? why : "";
    collector_.counters.store_ok = writer_store_ok_ && !away;
    collector_.counters.store_error = !writer_store_ok_ ? writer_store_error_ : store_away_why_;
}

void StatusModel::SetSpoolRows(int64_t rows) {
    std::lock_guard<std::mutex> hold(lock_);
    collector_.counters.spool_rows = rows;
}

}  // namespace dirir::collect
