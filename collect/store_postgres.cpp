// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The PostgreSQL store: opening (the collector's name locked, the schema
// migrated), writing batches, and the sessions that reconnect on their own.
#include "store_postgres.h"

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "schema.h"
#include "spool_store.h"
#include "store_postgres_arrays.h"
#include "store_postgres_impl.h"

namespace dirir::collect {
namespace {

// Advisory lock keys: (class, hashtext(collector)) is held by the running
// collector of that name; (migration class, 0) serialises schema changes.
constexpr int kNameLockClass = 0x64697272;  // "dirr"
// A class of its own, so a collector name that hashes to 0 cannot collide with the migration lock.
constexpr int kMigrationLockClass = kNameLockClass + 1;
// How long a start waits for the name of a collector that just went (its
// server session ends a moment after the process).
constexpr int kNameWaitMillis = 3000;
constexpr int kReconnectPauseMillis = 1000;

Millis NowMillis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Sixteen random hex digits plus the terminator. They go into application_name, where TakeName
// uses them to tell this process's sessions from those of another collector with the same name.
std::string InstanceMark() {
    std::random_device random;
    char text[17];
    std::snprintf(text, sizeof text, "%08x%08x", random(), random());
    return text;
}

}  // namespace

std::string PgCell(PGresult* result, int row, int column) {
    return PQgetisnull(result, row, column)
               ? std::string()
               : std::string(PQgetvalue(result, row, column), PQgetlength(result, row, column));
}

// NULL reads as 0, which LastSequence relies on when no table has a row for the line.
int64_t PgIntCell(PGresult* result, int row, int column) {
    return PQgetisnull(result, row, column)
               ? 0
               : std::strtoll(PQgetvalue(result, row, column), nullptr, 10);
}

std::string PgBytesCell(PGresult* result, int row, int column) {
    if (PQgetisnull(result, row, column)) return {};
    size_t size = 0;
    // libpq allocates the decoded bytes, so they are copied out and released with PQfreemem. The
    // explicit size keeps zero bytes inside the value.
    unsigned char* bytes = PQunescapeBytea(
        reinterpret_cast<const unsigned char*>(PQgetvalue(result, row, column)), &size);
    if (bytes == nullptr) return {};
    std::string out(reinterpret_cast<const char*>(bytes), size);
    PQfreemem(bytes);
    return out;
}

PostgresStore::PostgresStore(StoreOptions options)
    : options_(std::move(options)),
      shown_(RedactConnectionUrl(options_.url)),
      instance_(InstanceMark()) {}

// The work does nothing, so this runs just the connecting part of Run: session setup, name lock
// and migration. `reached` separates a server that could not be connected to from one that
// answered but was then refused, for example because the name is taken.
bool PostgresStore::Open(StoreError& error, bool& reached) {
    const bool ok = OnWriter(error, [](PgConnection&, std::string&) { return true; });
    reached = reached_;
    return ok;
}

bool PostgresStore::OnWriter(StoreError& error,
                             const std::function<bool(PgConnection&, std::string&)>& work) {
    return Run(writer_, true, error, work);
}

bool PostgresStore::OnReader(StoreError& error,
                             const std::function<bool(PgConnection&, std::string&)>& work) {
    return Run(reader_, false, error, work);
}

// Connects on demand, then runs the work once; a failed work is not repeated here, the caller gets
// the error. After an error on a live connection the session is kept; after a lost one it is
// closed, and the next call connects again.
bool PostgresStore::Run(PgSession& session, bool writer, StoreError& error,
                        const std::function<bool(PgConnection&, std::string&)>& work) {
    // Held through connecting and the whole work, so calls on one session run one after another.
    // The work must not call OnWriter or OnReader for the same session: the mutex is not recursive
    // and would deadlock.
    std::lock_guard<std::mutex> hold(session.lock);
    std::string sentence;
    if (!session.conn.Connected() && !Connect(session, writer, sentence)) {
        error.sentence = sentence;
        return false;
    }
    if (work(session.conn, sentence)) return true;
    if (!session.conn.Connected()) session.conn.Close();
    error.sentence = "the PostgreSQL store at " + session.conn.Where() + " failed: " + sentence;
    return false;
}

bool PostgresStore::Connect(PgSession& session, bool writer, std::string& error) {
    // A server that is down answers every call with the same refusal; only
    // one call a second waits for it.
    if (NowMillis() < session.retry_at) {
        error = session.last_error;
        return false;
    }
    // Every failed step ends here, so a half-prepared session is never used. A failure at 5000 ms
    // sets retry_at to 6000: a call at 5400 gets last_error at once, one at 6000 tries again.
    auto failed = [&](const std::string& sentence) {
        session.conn.Close();
        session.retry_at = NowMillis() + kReconnectPauseMillis;
        session.last_error = error = sentence;
        return false;
    };
    const bool connected = session.conn.Connect(options_.url, options_.password_file, error);
    if (writer) reached_ = connected;
    if (!connected) return failed(error);
    const std::string where = session.conn.Where();
    // The server notices a vanished collector within seconds too, so its name
    // is free again soon.
    std::string sentence;
    if (!session.conn.Exec("SELECT set_config('application_name', $1, false)",
                           {PgParam::Text("dirir-collect " + options_.collector + " " + instance_)},
                           sentence) ||
        !session.conn.Exec("SET tcp_keepalives_idle = 10; SET tcp_keepalives_interval = 5; "
                           "SET tcp_keepalives_count = 3",
                           sentence))
        return failed("cannot set up the session with the store at " + where + ": " + sentence);
    // The advisory lock belongs to the server session and goes with it, so each new writer
    // connection must take the name again. It comes before the migration, so an exclusive
    // collector that is refused the name leaves the schema alone.
    if (writer && options_.exclusive && !TakeName(session.conn, sentence)) return failed(sentence);
    // The first connection migrates: a collector started while its server was
    // away does it once the server is there.
    if (writer && !migrated_) {
        if (!Migrate(session.conn, sentence))
            return failed("the PostgreSQL store at " + where + " cannot be used: " + sentence);
        // Set only after success: a failed migration is tried again on the next connection, a
        // finished one is not repeated on reconnects.
        migrated_ = true;
    }
    // Prepared statements live in the server session; a new one has none, so Write must prepare
    // its statement again.
    session.prepared = false;
    return true;
}

// Tries without blocking, about every 100 ms, until the name is free or kNameWaitMillis has
// passed. The deadline is checked after a try, so at least one is made.
bool PostgresStore::TakeName(PgConnection& conn, std::string& error) {
    const std::vector<PgParam> key = {PgParam::Int(kNameLockClass),
                                      PgParam::Text(options_.collector)};
    const Millis until = NowMillis() + kNameWaitMillis;
    for (;;) {
        PgResult result;
        if (!conn.Exec("SELECT pg_try_advisory_lock($1::int4, hashtext($2))", key, error, &result))
            return false;
        if (PgCell(result.get(), 0, 0) == "t") return true;
        // Held by a session of this very process that the server still keeps
        // (the connection broke on the way): end it, and take the name again.
        PgResult own;
        // pg_locks shows a two-part advisory key as classid and objid with objsubid 2. The match
        // on application_name includes the instance mark, so a session of another process is never
        // ended here.
        if (!conn.Exec("SELECT pg_terminate_backend(l.pid) FROM pg_locks l JOIN pg_stat_activity a "
                       "ON a.pid = l.pid WHERE l.locktype = 'advisory' AND l.granted "
                       "AND l.classid = $1::int4::oid AND l.objid = hashtext($2)::oid "
                       "AND l.objsubid = 2 AND a.application_name = $3",
                       {key[0], key[1],
                        PgParam::Text("dirir-collect " + options_.collector + " " + instance_)},
                       error, &own))
            return false;
        if (PQntuples(own.get()) > 0) continue;
        if (NowMillis() >= until) {
            error = "another collector named " + options_.collector +
                    " is running on the store at " + conn.Where();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// The work's error survives because ROLLBACK reports into a separate string. With the connection
// gone no ROLLBACK is sent; the server drops an open transaction when its session ends.
bool PostgresStore::Transaction(PgConnection& conn, std::string& error,
                                const std::function<bool(std::string&)>& work) {
    if (!conn.Exec("BEGIN", error)) return false;
    if (work(error) && conn.Exec("COMMIT", error)) return true;
    std::string ignored;
    if (conn.Connected()) conn.Exec("ROLLBACK", ignored);
    return false;
}

bool PostgresStore::Migrate(PgConnection& conn, std::string& error) {
    // The lock lasts until the transaction ends, by commit or rollback. The version is read after
    // the lock is held, so a second starter that had to wait sees what the first one did. A
    // failing statement undoes the earlier ones of the same run.
    return Transaction(conn, error, [&](std::string& sentence) {
        PgResult exists, stored;
        if (!conn.Exec("SELECT pg_advisory_xact_lock($1::int4, 0)",
                       {PgParam::Int(kMigrationLockClass)}, sentence) ||
            !conn.Exec("SELECT to_regclass('schema_version') IS NOT NULL", sentence, &exists))
            return false;
        // Stays 0 when there is no schema_version table yet, so the migration starts from nothing.
        int version = 0;
        if (PgCell(exists.get(), 0, 0) == "t") {
            if (!conn.Exec("SELECT coalesce(max(version), 0) FROM schema_version", sentence,
                           &stored))
                return false;
            version = static_cast<int>(PgIntCell(stored.get(), 0, 0));
        }
        if (version > CurrentSchemaVersion()) {
            sentence = "it has schema version " + std::to_string(version) +
                       ", newer than this collector's " + std::to_string(CurrentSchemaVersion());
            return false;
        }
        if (version == CurrentSchemaVersion()) return true;
        for (const std::string& sql : MigrationStatements(Dialect::Postgres, version))
            if (!conn.Exec(sql, sentence)) return false;
        return true;
    });
}

// Gives 0 when the store cannot be asked; the error is dropped. Going through the writer, the call
// may itself connect and migrate first.
int PostgresStore::SchemaVersion() {
    int version = 0;
    StoreError ignored;
    OnWriter(ignored, [&](PgConnection& conn, std::string& sentence) {
        PgResult result;
        if (!conn.Exec("SELECT coalesce(max(version), 0) FROM schema_version", sentence, &result))
            return false;
        version = static_cast<int>(PgIntCell(result.get(), 0, 0));
        return true;
    });
    return version;
}

bool PostgresStore::Write(const Batch& batch, StoreError& error) {
    if (batch.empty()) return true;
    std::string collector = options_.collector;
    if (!batch.messages.empty()) collector = batch.messages.front().key.collector;
    // Built before OnWriter, so the session's lock is not held while the rows are turned into
    // parameters. One collector name serves the whole batch: the first message's, or the
    // configured one when there are no messages.
    const std::vector<PgParam> params = BatchParams(batch, collector);
    return OnWriter(error, [&](PgConnection& conn, std::string& sentence) {
        // Prepared once per connection.
        if (!writer_.prepared && !conn.Prepare("batch", BatchInsertStatement(), sentence))
            return conn.Close(), false;  // a fresh connection prepares it again
        writer_.prepared = true;
        // A prepared statement is a single command, and outside BEGIN it is a transaction of its
        // own, so the batch is stored whole or not at all.
        return conn.ExecPrepared("batch", params, sentence);
    });
}

// One max per batch table. GREATEST skips NULLs in PostgreSQL, so 41, NULL and 7 give 41; with no
// rows anywhere the result is NULL and seq becomes 0. On failure seq is left as it was.
bool PostgresStore::LastSequence(const std::string& collector, const std::string& line,
                                 int64_t& seq, StoreError& error) {
    return OnWriter(error, [&](PgConnection& conn, std::string& sentence) {
        std::string sql = "SELECT GREATEST(";
        for (size_t t = 0; t < std::size(kBatchTables); ++t)
            sql += std::string(t == 0 ? "" : ", ") + "(SELECT max(seq) FROM " + kBatchTables[t] +
                   " WHERE collector = $1 AND line = $2)";
        PgResult result;
        if (!conn.Exec(sql + ")", {PgParam::Text(collector), PgParam::Text(line)}, sentence,
                       &result))
            return false;
        seq = PgIntCell(result.get(), 0, 0);
        return true;
    });
}

// Without a spool, any failure to open gives null. With one, a server that was not reached still
// yields a store, and WithSpool is told through `ok` that it is not open yet. A server that was
// reached but refused the session, such as for a newer schema, is an error either way.
std::unique_ptr<Store> OpenPostgresStore(const StoreOptions& options, StoreError& error) {
    auto store = std::make_unique<PostgresStore>(options);
    bool reached = false;
    const bool ok = store->Open(error, reached);
    if (options.spool.empty()) return ok ? std::move(store) : nullptr;
    if (!ok && reached) return nullptr;
    return WithSpool(std::move(store), ok, error.sentence, options, error);
}

}  // namespace dirir::collect
