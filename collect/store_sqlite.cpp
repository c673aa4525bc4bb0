// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The SQLite store: opening, the one-collector lock, migrations, batches.
#include "store_sqlite.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "schema.h"
#include "store_sqlite_impl.h"

namespace dirir::collect {

// Opens the database file, brings its schema up to date and writes batches, with the writer
// connection guarded by write_lock_. The order in Open matters: the file lock comes first, so a
// second collector is turned away before it can migrate or write, and the reader comes last, when
// the file and its tables exist. Failures inside a batch or migration are thrown as exceptions,
// which Guard turns into a sentence and Transaction answers with a rollback. OpenSqliteStore is
// the way in and hands out a store only after Open succeeded.
bool SqliteStore::Open(const StoreOptions& options, StoreError& error) {
    std::string sentence;
    if (options.exclusive && !Lock(error)) return false;
    if (!writer_.Open(path_, options.create, false, sentence)) return Fail(error, sentence);
    // WAL lets the reader go on while a batch is written. That mode is remembered in the file, but
    // synchronous and foreign_keys hold only for this connection and must be set at each open.
    // With NORMAL, a power cut may lose the latest commits without corrupting the file.
    if (!writer_.Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON",
                      sentence))
        return Fail(error, "cannot set up the store " + path_ + ": " + sentence);
    if (!Migrate(error)) return false;
    if (!reader_.Open(path_, false, true, sentence)) return Fail(error, sentence);
    return true;
}

int SqliteStore::SchemaVersion() {
    std::lock_guard<std::mutex> hold(write_lock_);
    return ReadVersion();
}

bool SqliteStore::Write(const Batch& batch, StoreError& error) {
    std::lock_guard<std::mutex> hold(write_lock_);
    // The four lists share one transaction, so a row that fails takes the whole batch back with
    // it, and the caller can write the same batch again.
    return Transaction(error, [&] {
        for (const MessageRow& row : batch.messages) {
            SqliteStatement insert = writer_.Prepare(Insert("messages"));
            // The key takes positions 1 to 3, so at starts at 4. From there the binds must follow
            // the column order of the statement from InsertStatement.
            int at = BindKey(insert, row.key);
            insert.Bind(at++, row.terminal);
            insert.Bind(at++, IsoTime(row.received_at));
            insert.BindBlob(at++, row.body);
            insert.Bind(at++, row.text);
            Done(insert);
        }
        for (const EventRow& row : batch.events) {
            SqliteStatement insert = writer_.Prepare(Insert("events"));
            int at = BindKey(insert, row.key);
            insert.Bind(at++, IsoTime(row.at));
            // Terminal 0 means the event belongs to no terminal and is stored as NULL. The
            // position advances in both branches, so kind stays at 6.
            if (row.terminal == 0)
                insert.BindNull(at++);
            else
                insert.Bind(at++, row.terminal);
            insert.Bind(at++, row.kind);
            insert.Bind(at++, row.detail);
            Done(insert);
        }
        for (const FileRow& row : batch.files) {
            SqliteStatement insert = writer_.Prepare(Insert("files"));
            int at = BindKey(insert, row.key);
            insert.Bind(at++, row.terminal);
            insert.Bind(at++, row.direction);
            insert.Bind(at++, row.number);
            insert.Bind(at++, row.path);
            insert.Bind(at++, row.bytes);
            insert.Bind(at++, row.sha256);
            insert.Bind(at++, IsoTime(row.started_at));
            insert.Bind(at++, IsoTime(row.ended_at));
            insert.Bind(at++, row.result);
            insert.Bind(at++, row.result_text);
            insert.Bind(at++, JoinLines(row.converted));
            Done(insert);
        }
        for (const TerminalStatsRow& row : batch.stats) {
            SqliteStatement insert = writer_.Prepare(Insert("terminal_stats"));
            int at = BindKey(insert, row.key);
            insert.Bind(at++, IsoTime(row.at));
            // These eight values fill positions 5 to 12 in this order. The cast on terminal is
            // needed because the list must have a single element type.
            for (int64_t value :
                 {static_cast<int64_t>(row.terminal), row.polls, row.answers, row.timeouts,
                  row.errors, row.retries, row.bytes_sent, row.bytes_received})
                insert.Bind(at++, value);
            Done(insert);
        }
    });
}

bool SqliteStore::LastSequence(const std::string& collector, const std::string& line, int64_t& seq,
                               StoreError& error) {
    std::lock_guard<std::mutex> hold(write_lock_);
    return Guard(error, [&] {
        seq = 0;
        // The highest number over the four tables counts: with 41 in messages, 43 in events, 40 in
        // terminal_stats and no files, the result is 43. A new table with a seq column has to be
        // added here too, or its numbers could be given out again.
        for (const char* table : {"messages", "events", "files", "terminal_stats"}) {
            SqliteStatement query = writer_.Prepare(std::string("SELECT max(seq) FROM ") + table +
                                                    " WHERE collector = ? AND line = ?");
            query.Bind(1, collector);
            query.Bind(2, line);
            // max over no rows still returns a row, holding NULL, so an unused line leaves seq at
            // 0.
            if (query.Step() == SQLITE_ROW && !query.IsNull(0)) seq = std::max(seq, query.Int(0));
        }
    });
}

const std::string& SqliteStore::Insert(const char* table) {
    // Built once, on the first call, and kept for the life of the program, so the returned
    // reference stays valid. Another table name makes at() throw.
    static const std::map<std::string, std::string> statements = [] {
        std::map<std::string, std::string> all;
        for (const char* name : {"messages", "events", "files", "terminal_stats"})
            all[name] = InsertStatement(Dialect::Sqlite, name);
        return all;
    }();
    return statements.at(table);
}

bool SqliteStore::Lock(StoreError& error) {
    // The descriptor is kept in lock_fd_ because the lock lasts only while it is open. O_CLOEXEC
    // keeps a program started from this process from inheriting it and holding the lock on.
    lock_fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock_fd_ < 0)
        return Fail(error, "cannot open the store " + path_ + ": " + std::strerror(errno));
    // LOCK_NB returns at once instead of waiting for the other collector to end; EWOULDBLOCK is
    // the one error that means somebody holds the lock.
    if (flock(lock_fd_, LOCK_EX | LOCK_NB) != 0)
        return Fail(error, errno == EWOULDBLOCK
                               ? "another collector is already running on the store " + path_
                               : "cannot lock the store " + path_ + ": " + std::strerror(errno));
    return true;
}

// The caller holds write_lock_. Taking it here would deadlock, since Migrate and SchemaVersion
// already have it.
int SqliteStore::ReadVersion() {
    // A new file has no schema_version table, and preparing a query on a missing table fails, so
    // its existence is checked first. Version 0 means nothing has been migrated yet.
    SqliteStatement table = writer_.Prepare(
        "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'schema_version'");
    if (table.Step() != SQLITE_ROW || table.Int(0) == 0) return 0;
    SqliteStatement query = writer_.Prepare("SELECT max(version) FROM schema_version");
    return query.Step() == SQLITE_ROW && !query.IsNull(0) ? static_cast<int>(query.Int(0)) : 0;
}

bool SqliteStore::Migrate(StoreError& error) {
    std::lock_guard<std::mutex> hold(write_lock_);
    int version = 0;
    if (!Guard(error, [&] { version = ReadVersion(); })) return false;
    // A newer schema is refused before anything is changed. If this program knew version 3, a file
    // at 4 would stop here, one at 3 would need nothing, and one at 2 would get the statements
    // that follow 2.
    if (version > CurrentSchemaVersion())
        return Fail(error, "the store " + path_ + " has schema version " + std::to_string(version) +
                               ", newer than this collector's " +
                               std::to_string(CurrentSchemaVersion()));
    if (version == CurrentSchemaVersion()) return true;
    return Transaction(error, [&] {
        std::string sentence;
        // Exec reports failure by its return value, while Transaction rolls back on an exception,
        // so one is turned into the other. A failed step therefore leaves the old schema whole.
        for (const std::string& sql : MigrationStatements(Dialect::Sqlite, version))
            if (!writer_.Exec(sql, sentence)) throw std::runtime_error(sentence);
    });
}

void SqliteStore::Done(SqliteStatement& statement) {
    const int rc = statement.Step();
    // A row is accepted as well as DONE, so a statement that returns something also counts as
    // done.
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) throw std::runtime_error(writer_.LastError());
}

std::unique_ptr<Store> OpenSqliteStore(const StoreOptions& options, StoreError& error) {
    // Only the first colon splits, so "sqlite:a:b" names the file "a:b".
    const std::string path = options.url.substr(options.url.find(':') + 1);
    if (path.empty()) {
        error.sentence = "the store URL names no file after sqlite:";
        return nullptr;
    }
    auto store = std::make_unique<SqliteStore>(path);
    // The store is destroyed on this return, which closes the lock file descriptor if it was
    // opened.
    if (!store->Open(options, error)) return nullptr;
    return store;
}

}  // namespace dirir::collect
