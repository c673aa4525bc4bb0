// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "spool.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "spool_codec.h"

namespace dirir::collect {
namespace {

// The highest seq of each (collector, line) in a batch.
std::map<std::pair<std::string, std::string>, int64_t> Highest(const Batch& batch) {
    std::map<std::pair<std::string, std::string>, int64_t> highest;
    auto see = [&](const RowKey& key) {
        // A line seen for the first time starts at 0 here. Rows numbered 5, 7 and 6 leave 7, so
        // the rows need not be in order.
        int64_t& seq = highest[{key.collector, key.line}];
        if (key.seq > seq) seq = key.seq;
    };
    for (const MessageRow& r : batch.messages) see(r.key);
    for (const EventRow& r : batch.events) see(r.key);
    for (const FileRow& r : batch.files) see(r.key);
    for (const TerminalStatsRow& r : batch.stats) see(r.key);
    return highest;
}

// Appends each kind of row behind those already there, which keeps the batches' order. The rows
// are moved, so the source batch must not be read afterwards.
void MoveInto(Batch& into, Batch&& more) {
    auto move_all = [](auto& to, auto& from) {
        to.insert(to.end(), std::make_move_iterator(from.begin()),
                  std::make_move_iterator(from.end()));
    };
    move_all(into.messages, more.messages);
    move_all(into.events, more.events);
    move_all(into.files, more.files);
    move_all(into.stats, more.stats);
}

}  // namespace

Spool::~Spool() {
    // Closing the descriptor releases the flock. Open leaves the descriptor set when a later step
    // fails, and this is where it is closed then too.
    if (lock_fd_ >= 0) close(lock_fd_);
}

// Always returns false, so a caller can report and leave in one statement.
bool Spool::Fail(std::string& error, const std::string& what) {
    // The database's message is taken before the ROLLBACK, which would replace it with its own
    // outcome.
    error = "the spool " + path_ + " " + what + ": " + db_.LastError();
    std::string ignored;
    // Autocommit is off only inside a transaction. A failed BEGIN leaves none open, and a ROLLBACK
    // would then be an error itself.
    if (db_.Handle() != nullptr && !sqlite3_get_autocommit(db_.Handle()))
        db_.Exec("ROLLBACK", ignored);
    return false;
}

bool Spool::Open(const std::string& path, std::string& error) {
    path_ = path;
    // Two collectors replaying one spool would store each batch twice over
    // and out of order: the file is held (flock, apart from SQLite's own
    // fcntl locks) while it is open.
    lock_fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd_ < 0) {
        error = "cannot open the spool " + path + ": " + std::strerror(errno);
        return false;
    }
    // LOCK_NB makes a second collector fail at once with a clear sentence instead of waiting for
    // the first to end.
    if (flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK
                    ? "another collector is using the spool " + path
                    : "cannot lock the spool " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!db_.Open(path, true, false, error)) return false;
    if (!db_.Exec(
            "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
            "CREATE TABLE IF NOT EXISTS batches (id INTEGER PRIMARY KEY, rows INTEGER NOT NULL,"
            " batch BLOB NOT NULL);"
            "CREATE TABLE IF NOT EXISTS sequences (collector TEXT NOT NULL, line TEXT NOT NULL,"
            " seq INTEGER NOT NULL, PRIMARY KEY (collector, line))",
            error))
        return Fail(error, "cannot be set up");
    try {
        // sum over no rows is NULL; coalesce turns it into 0 for an empty spool.
        SqliteStatement count = db_.Prepare("SELECT count(*), coalesce(sum(rows), 0) FROM batches");
        if (count.Step() == SQLITE_ROW) batches_ = count.Int(0), rows_ = count.Int(1);
        // Loads the highest numbers noted by earlier runs, so HighWater can answer after a restart
        // even when no batch is waiting.
        SqliteStatement seqs = db_.Prepare("SELECT collector, line, seq FROM sequences");
        while (seqs.Step() == SQLITE_ROW) high_water_[{seqs.Bytes(0), seqs.Bytes(1)}] = seqs.Int(2);
    } catch (const std::exception& e) {
        error = "the spool " + path + " cannot be read: " + e.what();
        return false;
    }
    return true;
}

// Runs inside the caller's transaction and writes only the table. The caller updates high_water_
// after its COMMIT; doing it here would leave memory ahead of the file after a rollback.
bool Spool::NoteIn(const Batch& batch) {
    for (const auto& [line, seq] : Highest(batch)) {
        auto known = high_water_.find(line);
        if (known != high_water_.end() && known->second >= seq) continue;
        // The max keeps a stored number from ever going down, whatever value is offered.
        SqliteStatement upsert = db_.Prepare(
            "INSERT INTO sequences (collector, line, seq) VALUES (?, ?, ?) "
            "ON CONFLICT (collector, line) DO UPDATE SET seq = max(seq, excluded.seq)");
        upsert.Bind(1, line.first);
        upsert.Bind(2, line.second);
        upsert.Bind(3, seq);
        if (upsert.Step() != SQLITE_DONE) return false;
    }
    return true;
}

bool Spool::Append(const Batch& batch, std::string& error) {
    std::string sentence;
    // A spooled batch stands for rows the collector no longer holds anywhere
    // else: it is synced before Append returns.
    if (!db_.Exec("PRAGMA synchronous=FULL; BEGIN IMMEDIATE", sentence))
        return Fail(error, "takes no batch");
    bool ok = false;
    try {
        SqliteStatement insert = db_.Prepare("INSERT INTO batches (rows, batch) VALUES (?, ?)");
        insert.Bind(1, static_cast<int64_t>(batch.size()));
        insert.BindBlob(2, EncodeBatch(batch));
        // The chain stops at the first failure, so COMMIT is reached only when both the batch and
        // its sequence numbers are written. They share one transaction: neither can be on disk
        // without the other.
        ok = insert.Step() == SQLITE_DONE && NoteIn(batch) && db_.Exec("COMMIT", sentence);
    } catch (const std::exception&) {
        ok = false;
    }
    // FULL syncs the write-ahead log at every commit, NORMAL does not. The costlier setting is
    // wanted only for batches.
    db_.Exec("PRAGMA synchronous=NORMAL", sentence);
    if (!ok) return Fail(error, "takes no batch");
    // Memory follows only after the commit, so a failed Append leaves the marks and the counters
    // as they were.
    for (const auto& [line, seq] : Highest(batch))
        high_water_[line] = std::max(high_water_[line], seq);
    rows_ += static_cast<int64_t>(batch.size());
    ++batches_;
    return true;
}

// Merges whole batches, oldest first, and sets last to the id of the newest one taken, which is
// what Remove expects. With max_rows 100 and batches of 60, 30 and 20 rows it takes the first two,
// since 90 + 20 exceeds 100. An empty spool gives true, no rows and last = 0.
bool Spool::Oldest(size_t max_rows, Batch& merged, int64_t& last, std::string& error) {
    merged = Batch{};
    last = 0;
    try {
        SqliteStatement query = db_.Prepare("SELECT id, rows, batch FROM batches ORDER BY id");
        while (query.Step() == SQLITE_ROW) {
            // While last is 0 nothing has been taken yet, so the first batch is accepted whatever
            // its size. Otherwise a batch larger than max_rows would block the spool for good.
            if (last != 0 && merged.size() + static_cast<size_t>(query.Int(1)) > max_rows) break;
            Batch one;
            if (!DecodeBatch(query.Bytes(2), one)) {
                error = "the spool " + path_ + " holds a damaged batch (number " +
                        std::to_string(query.Int(0)) + ")";
                // The good batches before the damaged one are still in merged, but the caller is
                // told the read failed.
                return false;
            }
            MoveInto(merged, std::move(one));
            last = query.Int(0);
        }
    } catch (const std::exception& e) {
        error = "the spool " + path_ + " cannot be read: " + e.what();
        return false;
    }
    return true;
}

// To be called once the rows up to last are in the store. If the program ends before that, the
// batches are still here and are replayed; the store's unique key skips the rows it already has.
bool Spool::Remove(int64_t last, std::string& error) {
    std::string sentence;
    if (!db_.Exec("BEGIN IMMEDIATE", sentence)) return Fail(error, "cannot drop replayed batches");
    try {
        SqliteStatement remove = db_.Prepare("DELETE FROM batches WHERE id <= ?");
        remove.Bind(1, last);
        if (remove.Step() != SQLITE_DONE || !db_.Exec("COMMIT", sentence))
            return Fail(error, "cannot drop replayed batches");
        // Counted afresh because the DELETE covers a range of ids and does not tell how many rows
        // those batches held.
        SqliteStatement count = db_.Prepare("SELECT count(*), coalesce(sum(rows), 0) FROM batches");
        if (count.Step() == SQLITE_ROW) batches_ = count.Int(0), rows_ = count.Int(1);
    } catch (const std::exception& e) {
        error = "the spool " + path_ + " failed: " + e.what();
        return false;
    }
    return true;
}

// Records a batch's highest sequence numbers without keeping its rows.
bool Spool::Note(const Batch& batch, std::string& error) {
    bool grew = false;
    for (const auto& [line, seq] : Highest(batch)) {
        auto known = high_water_.find(line);
        grew = grew || known == high_water_.end() || known->second < seq;
    }
    // Nothing new to record means no write transaction at all. With 7 known for a line, a batch
    // ending at 7 returns here and one ending at 8 goes on.
    if (!grew) return true;
    std::string sentence;
    if (!db_.Exec("BEGIN IMMEDIATE", sentence))
        return Fail(error, "cannot note the sequence numbers");
    bool ok = false;
    try {
        ok = NoteIn(batch) && db_.Exec("COMMIT", sentence);
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok) return Fail(error, "cannot note the sequence numbers");
    for (const auto& [line, seq] : Highest(batch))
        high_water_[line] = std::max(high_water_[line], seq);
    return true;
}

// Answers from memory without touching the database. For a line never noted it returns false and
// leaves seq unchanged.
bool Spool::HighWater(const std::string& collector, const std::string& line, int64_t& seq) {
    auto known = high_water_.find({collector, line});
    if (known == high_water_.end()) return false;
    seq = known->second;
    return true;
}

}  // namespace dirir::collect
