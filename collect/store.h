// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The store: where the collector's rows go and where other programs (and the
// status page) read them. One interface; the implementation is chosen by the
// URL's scheme ("sqlite:PATH", "postgresql://..."). Nothing above it knows
// which one it has. Every call may come from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dirir::collect {

// Instants are milliseconds since 1970-01-01 UTC throughout.
using Millis = int64_t;

// Every row the collector writes carries this key; a row whose key is already
// stored is skipped, so writing a batch twice stores it once.
struct RowKey {
    std::string collector;
    std::string line;  // "" for the collector's own events
    int64_t seq = 0;   // per collector and line, only grows (across restarts)
};

struct MessageRow {
    RowKey key;
    int terminal = 0;
    Millis received_at = 0;
    std::string body;      // the exact bytes
    std::string text;      // body decoded from Windows-1252 to UTF-8
    int64_t taken_us = 0;  // not stored: steady-clock microseconds when it left the library
};

struct EventRow {
    RowKey key;
    Millis at = 0;
    int terminal = 0;  // 0: not about one terminal (stored as NULL)
    std::string kind;  // line_opened, line_failed, line_back, terminal_silent, ...
    std::string detail;
};

struct FileRow {
    RowKey key;
    int terminal = 0;
    std::string direction;  // "in" (fetched from the terminal) or "out"
    int number = 0;
    std::string path;
    int64_t bytes = 0;
    std::string sha256;  // lower-case hex, "" when nothing was saved
    Millis started_at = 0;
    Millis ended_at = 0;
    int result = 0;
    std::string result_text;
    std::vector<std::string> converted;  // stored one path per line
};

struct TerminalStatsRow {
    RowKey key;
    Millis at = 0;
    int terminal = 0;
    int64_t polls = 0;
    int64_t answers = 0;
    int64_t timeouts = 0;
    int64_t errors = 0;
    int64_t retries = 0;
    int64_t bytes_sent = 0;
    int64_t bytes_received = 0;
};

// What one transaction writes: all of it or none.
struct Batch {
    std::vector<MessageRow> messages;
    std::vector<EventRow> events;
    std::vector<FileRow> files;
    std::vector<TerminalStatsRow> stats;
    bool empty() const {
        return messages.empty() && events.empty() && files.empty() && stats.empty();
    }
    size_t size() const { return messages.size() + events.size() + files.size() + stats.size(); }
};

// Rows as read back, with the store's id.
struct StoredMessage {
    int64_t id = 0;
    MessageRow row;
};
struct StoredEvent {
    int64_t id = 0;
    EventRow row;
};
struct StoredFile {
    int64_t id = 0;
    FileRow row;
};

// An outbox row as the collector sends it. Exactly one of body/text was given
// by whoever queued it.
struct OutboxRow {
    int64_t id = 0;
    std::string collector;
    std::string line;
    int terminal = 0;
    std::optional<std::string> body;  // bytes, sent as they are
    std::optional<std::string> text;  // UTF-8, encoded to Windows-1252 before sending
    Millis queued_at = 0;
};

struct MessageQuery {
    int64_t after_id = 0;   // rows with a larger id
    int64_t before_id = 0;  // 0: no upper bound; else rows with a smaller id
    std::string line;       // "" any
    int terminal = 0;       // 0 any
    int limit = 100;
    bool newest_first = false;  // the latest `limit` rows, newest first
};

struct PageQuery {
    int64_t after_id = 0;
    int64_t before_id = 0;
    int limit = 100;
    bool newest_first = false;
};

// A store's failure: what went wrong in a sentence; never a password.
struct StoreError {
    std::string sentence;
};

class Store {
  public:
    virtual ~Store() = default;

    // "sqlite" or "postgresql".
    virtual std::string Kind() const = 0;
    // The URL without secrets, for logs and the page.
    virtual std::string Describe() const = 0;
    // The schema version the store holds after Open's migrations.
    virtual int SchemaVersion() = 0;

    // One transaction; keys already stored are skipped. False (and `error`) when
    // nothing of the batch was stored.
    virtual bool Write(const Batch& batch, StoreError& error) = 0;

    // The highest seq stored for (collector, line) in any keyed table, 0 if none.
    virtual bool LastSequence(const std::string& collector, const std::string& line, int64_t& seq,
                              StoreError& error) = 0;

    // Outbox. Claim marks up to `limit` unclaimed rows of (collector, line) as
    // claimed and returns them in id order: a claimed row is never returned again.
    virtual bool ClaimOutbox(const std::string& collector, const std::string& line, int limit,
                             std::vector<OutboxRow>& rows, StoreError& error) = 0;
    // Unclaimed rows of `collector` whose line is none of `lines` (to be failed).
    virtual bool ClaimOutboxOrphans(const std::string& collector,
                                    const std::vector<std::string>& lines, int limit,
                                    std::vector<OutboxRow>& rows, StoreError& error) = 0;
    // Records a claimed row's end; sent_at 0 leaves it NULL (never sent).
    virtual bool FinishOutbox(int64_t id, Millis sent_at, int result,
                              const std::string& result_text, StoreError& error) = 0;
    // Gives a claimed row back (its line failed before it could be sent).
    virtual bool UnclaimOutbox(int64_t id, StoreError& error) = 0;
    // The lines of `collector` that have unclaimed rows (one cheap look a second).
    virtual bool OutboxLines(const std::string& collector, std::vector<std::string>& lines,
                             StoreError& error) = 0;
    // At start: rows of `collector` claimed but never finished (the collector
    // stopped between claim and send) are unclaimed, so they are sent now.
    virtual bool ReleaseOutboxClaims(const std::string& collector, StoreError& error) = 0;
    // Queues a message (the status page, `dirir collect send`); gives the new id.
    virtual bool InsertOutbox(const OutboxRow& row, int64_t& id, StoreError& error) = 0;

    // When the latest event of (collector, line, kind) whose detail starts with
    // `detail_prefix` happened; 0 when there is none (a job's last run).
    virtual bool LastEventAt(const std::string& collector, const std::string& line,
                             const std::string& kind, const std::string& detail_prefix, Millis& at,
                             StoreError& error) = 0;

    // Reading (the status page and API).
    virtual bool Messages(const MessageQuery& query, std::vector<StoredMessage>& rows,
                          StoreError& error) = 0;
    virtual bool Events(const PageQuery& query, std::vector<StoredEvent>& rows,
                        StoreError& error) = 0;
    virtual bool Files(const PageQuery& query, std::vector<StoredFile>& rows,
                       StoreError& error) = 0;
    // False with an empty sentence when there is no such row.
    virtual bool File(int64_t id, StoredFile& row, StoreError& error) = 0;
};

// What the spool tells the collector. `event` is "store_failed" (detail: the
// store's sentence) or "store_back" when the store went or came back, and ""
// when only the number of rows waiting in the spool changed.
struct SpoolNews {
    std::string event;
    std::string detail;
    int64_t spool_rows = 0;
};

// How a store is opened: its URL and the settings around it.
struct StoreOptions {
    std::string url;
    std::string password_file;  // PostgreSQL only
    std::string collector;      // the name a store may lock (one collector per name/file)
    bool exclusive = true;      // the collector itself: refuse a second one on the same store
    bool create = true;         // create and migrate the schema when needed
    // PostgreSQL: the local spool file that keeps what the store cannot take
    // (empty: none, and a store that cannot be reached at start is an error).
    std::string spool;
    // Told (from the collector's writer or the spool's own thread) when the
    // store fails or is back and when the spool's size changes.
    std::function<void(const SpoolNews&)> on_spool;
};

// Opens the store the URL names; null and a sentence on failure.
std::unique_ptr<Store> OpenStore(const StoreOptions& options, StoreError& error);

// "2027-01-02T15:04:05.123Z" and back (false when malformed).
std::string IsoTime(Millis at);
bool ParseIsoTime(const std::string& text, Millis& at);

}  // namespace dirir::collect
