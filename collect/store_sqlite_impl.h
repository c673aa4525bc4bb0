// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The SQLite store's record: one writer connection (BEGIN IMMEDIATE batches)
// and one reader, each under its own lock; its calls live in store_sqlite*.cpp.
#pragma once

#include <unistd.h>

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "sqlite_db.h"
#include "store.h"

namespace dirir::collect {

// Holds the SQLite store's class and the helpers its methods are built from. Work on the writer
// runs as a lambda inside Transaction, which wraps it in BEGIN IMMEDIATE and COMMIT and uses Guard
// to turn exceptions into an error sentence; queries on the reader go through Read. Guard and
// Transaction take no mutex, so their callers lock first, whereas Claim and Read lock for
// themselves. Lists are stored as text with one item per line, so an item must not contain a
// newline. Times are stored as ISO text and 0 stands for no time.
inline std::string JoinLines(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : "\n") + item;
    return text;
}

// Undoes JoinLines: "a\nb" gives "a" and "b". Empty text gives no items, and a newline at the very
// end adds none.
inline std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> items;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        items.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

// NULL is read as 0 and is not handed to the parser.
inline Millis TimeColumn(SqliteStatement& statement, int column) {
    Millis at = 0;
    if (!statement.IsNull(column)) ParseIsoTime(statement.Bytes(column), at);
    return at;
}

// Binds the key columns (collector, line, seq) from position 1; returns the next position.
inline int BindKey(SqliteStatement& statement, const RowKey& key) {
    statement.Bind(1, key.collector);
    statement.Bind(2, key.line);
    statement.Bind(3, key.seq);
    return 4;
}

class SqliteStore final : public Store {
  public:
    explicit SqliteStore(std::string path) : path_(std::move(path)) {}
    // Closing the descriptor gives up the flock. It is still -1 when the store was opened without
    // options.exclusive.
    ~SqliteStore() override {
        if (lock_fd_ >= 0) close(lock_fd_);
    }

    bool Open(const StoreOptions& options, StoreError& error);

    std::string Kind() const override { return "sqlite"; }
    std::string Describe() const override { return "sqlite:" + path_; }
    int SchemaVersion() override;

    bool Write(const Batch& batch, StoreError& error) override;

    bool LastSequence(const std::string& collector, const std::string& line, int64_t& seq,
                      StoreError& error) override;

    bool ClaimOutbox(const std::string& collector, const std::string& line, int limit,
                     std::vector<OutboxRow>& rows, StoreError& error) override;

    bool ClaimOutboxOrphans(const std::string& collector, const std::vector<std::string>& lines,
                            int limit, std::vector<OutboxRow>& rows, StoreError& error) override;

    bool FinishOutbox(int64_t id, Millis sent_at, int result, const std::string& result_text,
                      StoreError& error) override;

    bool UnclaimOutbox(int64_t id, StoreError& error) override;

    bool OutboxLines(const std::string& collector, std::vector<std::string>& lines,
                     StoreError& error) override;

    bool LastEventAt(const std::string& collector, const std::string& line, const std::string& kind,
                     const std::string& prefix, Millis& at, StoreError& error) override;

    bool ReleaseOutboxClaims(const std::string& collector, StoreError& error) override;

    bool InsertOutbox(const OutboxRow& row, int64_t& id, StoreError& error) override;

    bool Messages(const MessageQuery& q, std::vector<StoredMessage>& rows,
                  StoreError& error) override;

    bool Events(const PageQuery& q, std::vector<StoredEvent>& rows, StoreError& error) override;

    bool Files(const PageQuery& q, std::vector<StoredFile>& rows, StoreError& error) override;

    bool File(int64_t id, StoredFile& row, StoreError& error) override;

  private:
    // The times come out as the ISO text that Write stored, so they need TimeColumn and not an
    // integer read.
    static constexpr const char* kFileColumns =
        "id, collector, line, seq, terminal, direction, number, path, bytes, sha256, started_at, "
        "ended_at, result, result_text, converted";

    static StoredFile FileFrom(SqliteStatement& s);

    static std::string PageSql(const std::string& columns, const std::string& table,
                               const PageQuery& q);
    static void BindPage(SqliteStatement& s, const PageQuery& q);

    static const std::string& Insert(const char* table);

    // One more collector on the same file is refused: an exclusive flock on the
    // database file itself, held while the store is open (SQLite's own locks
    // are fcntl locks, which flock does not touch).
    bool Lock(StoreError& error);

    int ReadVersion();

    bool Migrate(StoreError& error);

    // Runs a statement that should finish in one step and throws if it fails, so call it only
    // inside Guard or Transaction.
    void Done(SqliteStatement& statement);

    // Work reports failure only by throwing; a value it returns is ignored, and leaving it early
    // counts as success. Nothing is rolled back here, which is why writes go through Transaction.
    template <typename Work>
    bool Guard(StoreError& error, Work work) {
        try {
            work();
            return true;
        } catch (const std::exception& e) {
            return Fail(error, std::string("the store ") + path_ + " failed: " + e.what());
        }
    }

    // BEGIN IMMEDIATE takes the write lock at once, so a reader never has to
    // be upgraded half-way; any failure rolls everything back.
    template <typename Work>
    bool Transaction(StoreError& error, Work work) {
        std::string sentence;
        // The caller must hold write_lock_: there is one writer connection, and SQLite refuses a
        // BEGIN inside an open transaction.
        if (!writer_.Exec("BEGIN IMMEDIATE", sentence))
            return Fail(error, "the store " + path_ + " takes no writes: " + sentence);
        // COMMIT runs only if the work did not throw.
        if (Guard(error, work) && writer_.Exec("COMMIT", sentence)) return true;
        // When the work threw, Guard has already put the cause in error and it is kept; this line
        // serves a failed COMMIT. It has to come before the ROLLBACK, which is given the same
        // sentence variable.
        if (error.sentence.empty()) error.sentence = "the store " + path_ + " failed: " + sentence;
        // A failed COMMIT can leave the transaction open, and without this the next BEGIN
        // IMMEDIATE would fail.
        writer_.Exec("ROLLBACK", sentence);
        return false;
    }

    // The where text has to bring everything after WHERE, including the test for unclaimed rows,
    // the order and the limit, because nothing is added to it here; bind fills its placeholders.
    // Choosing and marking are separate statements, but the write lock taken at BEGIN keeps
    // another process from claiming the same rows in between.
    template <typename BindAll>
    bool Claim(StoreError& error, std::vector<OutboxRow>& rows, const std::string& where,
               BindAll bind) {
        std::lock_guard<std::mutex> hold(write_lock_);
        return Transaction(error, [&] {
            SqliteStatement select = writer_.Prepare(
                "SELECT id, collector, line, terminal, body, text, queued_at FROM outbox WHERE " +
                where);
            bind(select);
            // The rows are gathered first and marked afterwards, because SQLite does not define
            // what a running SELECT sees of changes made to its own table.
            std::vector<OutboxRow> found;
            while (select.Step() == SQLITE_ROW) {
                OutboxRow row;
                row.id = select.Int(0);
                row.collector = select.Bytes(1);
                row.line = select.Bytes(2);
                row.terminal = static_cast<int>(select.Int(3));
                // A program that put text into body (SQLite keeps what it is given)
                // meant text.
                if (select.IsText(4))
                    row.text = select.Bytes(4);
                else
                    row.body = select.OptionalBytes(4);
                // The text column is read only if body did not already supply text.
                if (!row.text) row.text = select.OptionalBytes(5);
                // With bytes in body and something in text, the bytes win, so at most one of the
                // two is set, as in the PostgreSQL store.
                if (row.body && row.text) row.text.reset();
                row.queued_at = TimeColumn(select, 6);
                found.push_back(std::move(row));
            }
            // Taken once, so rows claimed together carry the same time.
            const std::string now = IsoTime(NowMillis());
            for (const OutboxRow& row : found) {
                SqliteStatement update =
                    writer_.Prepare("UPDATE outbox SET claimed_at = ? WHERE id = ?");
                update.Bind(1, now);
                update.Bind(2, row.id);
                Done(update);
            }
            // Reached only if no update threw, so until then the caller's vector keeps its old
            // content.
            rows = std::move(found);
        });
    }

    // Each runs while read_lock_ is held, so it must not start another Read, which would deadlock.
    // Rows it took before a failure stay with the caller, so a false return can come with partial
    // results.
    template <typename BindAll, typename EachRow>
    bool Read(StoreError& error, const std::string& sql, BindAll bind, EachRow each) {
        std::lock_guard<std::mutex> hold(read_lock_);
        return Guard(error, [&] {
            SqliteStatement query = reader_.Prepare(sql);
            bind(query);
            int rc;
            while ((rc = query.Step()) == SQLITE_ROW) each(query);
            // The loop ends on anything but a row; only DONE means the end of the result, so other
            // codes become an error instead of a short list.
            if (rc != SQLITE_DONE) throw std::runtime_error(reader_.LastError());
        });
    }

    // This is wall clock time, which may jump when the system clock is set, so it suits timestamps
    // but not measuring durations.
    static Millis NowMillis() {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    }

    // Returning false lets callers set the sentence and leave in one statement. An earlier
    // sentence is overwritten.
    static bool Fail(StoreError& error, const std::string& sentence) {
        error.sentence = sentence;
        return false;
    }

    std::string path_;
    int lock_fd_ = -1;
    // Taken by the methods that use writer_, not by ReadVersion, Done, Guard or Transaction. The
    // mutex is not recursive, so a method holding it must not call another that takes it.
    std::mutex write_lock_;
    std::mutex read_lock_;
    SqliteDb writer_;
    SqliteDb reader_;
};

}  // namespace dirir::collect
