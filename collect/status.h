// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The collector's live state, for the status page, the API and the metrics:
// lines, terminals, jobs and counters, plus the commands the page may issue.
// Thread-safe: the collector's threads write, any thread reads a snapshot.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "store.h"

namespace dirir::collect {

enum class LineState {
    Opening,  // not open yet (the first open is under way)
    Open,
    Failed,  // reason says why; reopen_at says when the next try is
    Closed,  // stopped (shutdown or removed by a reload)
};
const char* LineStateName(LineState state);  // "opening", "open", "failed", "closed"

// One minute of a line's work (minute = whole minutes since 1970, UTC).
struct MinuteCounts {
    int64_t minute = 0;
    int64_t polls = 0;
    int64_t answers = 0;
    int64_t errors = 0;
};

struct TerminalStatus {
    int address = 0;
    std::string name;
    Millis last_answer = 0;  // 0: never answered
    int64_t polls = 0;
    int64_t answers = 0;
    int64_t timeouts = 0;
    int64_t errors = 0;
    bool silent = false;
};

struct LineStatus {
    std::string name;
    std::string kind;     // "line" (network master) or "radio"
    std::string address;  // the device path, or host:port
    int rate = 0;
    LineState state = LineState::Opening;
    std::string reason;    // why it failed (the system's words), "" otherwise
    Millis reopen_at = 0;  // Failed: when the next open is tried
    Millis state_since = 0;
    double polls_per_second = 0;
    int64_t polls = 0;
    int64_t errors = 0;
    std::string last_event;  // kind and detail of the line's latest event
    Millis last_event_at = 0;
    bool transfer_running = false;
    std::vector<MinuteCounts> history;  // the last 60 minutes, oldest first, gaps filled
    std::vector<TerminalStatus> terminals;
};

struct JobStatus {
    int id = 0;
    std::string line;
    std::string what;  // "fetch file 5", "set clock", ...
    std::string when;  // "every 15m", "at 02:00, 14:00"
    Millis next_run = 0;
    Millis last_run = 0;
    std::string last_result;  // "" before the first run
    bool running = false;
};

// Commit times go into these upper bounds (seconds), for a histogram.
inline constexpr double kCommitBuckets[] = {0.001, 0.0025, 0.005, 0.01, 0.025,
                                            0.05,  0.1,    0.25,  0.5,  1.0};
inline constexpr size_t kCommitBucketCount = sizeof kCommitBuckets / sizeof kCommitBuckets[0];

struct CollectorCounters {
    int64_t messages_stored = 0;
    int64_t outbox_sent = 0;
    int64_t outbox_failed = 0;
    int64_t transfer_bytes = 0;
    int64_t commits = 0;
    double commit_seconds_sum = 0;
    int64_t commit_buckets[kCommitBucketCount] = {};  // cumulative per bucket's bound
    int64_t backlog_rows = 0;                         // waiting in memory for the store
    int64_t spool_rows = 0;  // waiting in the local spool (PostgreSQL store)
    bool store_ok = true;
    std::string store_error;  // the store's last failure while store_ok is false
};

struct CollectorStatus {
    std::string collector;
    std::string store;  // the store's Describe(): no secrets
    std::string version;
    Millis started_at = 0;
    std::string web_listen;  // the address the web listener took, once known
    CollectorCounters counters;
};

// What a command from the page came to.
struct CommandResult {
    enum Code { Ok, BadRequest, NotFound, Conflict, Unavailable };
    Code code = Ok;
    std::string sentence;  // why it was refused ("" when Ok)
    int64_t id = 0;        // QueueOutbox: the new row's id
};

// The collector's side of the page's commands.
class CommandHandler {
  public:
    virtual ~CommandHandler() = default;
    virtual CommandResult QueueOutbox(const std::string& line, int terminal,
                                      const std::string& text) = 0;
    virtual CommandResult RunJobNow(int job) = 0;
    virtual CommandResult SetClocks(const std::string& line) = 0;
};

class StatusModel {
  public:
    // --- reading (any thread) ---
    std::vector<LineStatus> Lines() const;
    bool Line(const std::string& name, LineStatus& line) const;
    std::vector<JobStatus> Jobs() const;
    CollectorStatus Collector() const;
    // Grows on every commit of messages, events or files: a reader (server-sent
    // events) waits for a change instead of asking the store in a loop.
    uint64_t Version() const;
    // Waits until Version() differs from `seen` or `milliseconds` pass; the new version.
    uint64_t WaitForChange(uint64_t seen, int milliseconds) const;

    // --- commands (any thread; Unavailable until the collector installs its handler) ---
    CommandResult QueueOutbox(const std::string& line, int terminal, const std::string& text);
    CommandResult RunJobNow(int job);
    CommandResult SetClocks(const std::string& line);

    // --- writing (the collector) ---
    void SetHandler(CommandHandler* handler);
    void SetCollector(const std::string& collector, const std::string& store,
                      const std::string& version, Millis started_at);
    void SetWebListen(const std::string& address);
    // Adds or replaces a line (at start and after a reload), terminals and all.
    void SetLine(const LineStatus& line);
    void RemoveLine(const std::string& name);
    void SetLineState(const std::string& name, LineState state, const std::string& reason,
                      Millis reopen_at, Millis now);
    void SetTransfer(const std::string& name, bool running);
    void SetLastEvent(const std::string& name, const std::string& text, Millis at);
    // A poll round's outcome for a terminal: counts are the deltas since the last call.
    void CountTerminal(const std::string& line, int terminal, int64_t polls, int64_t answers,
                       int64_t timeouts, int64_t errors, Millis now);
    void SetTerminalAnswer(const std::string& line, int terminal, Millis at);
    void SetTerminalSilent(const std::string& line, int terminal, bool silent);
    void SetJobs(std::vector<JobStatus> jobs);
    void UpdateJob(const JobStatus& job);
    // A commit: its rows and how long it took; wakes WaitForChange.
    void CountCommit(int64_t messages, double seconds);
    void CountOutbox(bool sent);
    void CountTransferBytes(int64_t bytes);
    void SetStoreState(bool ok, const std::string& error, int64_t backlog_rows);
    void SetSpoolRows(int64_t rows);
    // The spool's word on the PostgreSQL store: while it says the store is
    // away, store_ok stays false although the writer's batches are taken
    // (by the spool).
    void SetStoreAway(bool away, const std::string& why);

  private:
    struct LineEntry {
        LineStatus status;
        std::map<int64_t, MinuteCounts> minutes;  // by minute, the last hour
        // polls per second: counted over the last few seconds
        std::vector<std::pair<Millis, int64_t>> recent_polls;
    };
    LineStatus Snapshot(const LineEntry& entry, Millis now) const;
    void Bump();

    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    uint64_t version_ = 0;
    bool writer_store_ok_ = true;
    std::string writer_store_error_;
    bool store_away_ = false;
    std::string store_away_why_;
    CommandHandler* handler_ = nullptr;
    std::mutex handler_lock_;
    CollectorStatus collector_;
    std::map<std::string, LineEntry> lines_;
    std::vector<std::string> order_;  // lines in the configuration's order
    std::vector<JobStatus> jobs_;
};

}  // namespace dirir::collect
