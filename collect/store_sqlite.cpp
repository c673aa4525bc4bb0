#include "store_sqlite.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include "schema.h"
#include "sqlite_db.h"

namespace dirir::collect {

namespace {

std::string JoinLines(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : "\n") + item;
    return text;
}

std::vector<std::string> SplitLines(const std::string& text) {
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

Millis TimeColumn(SqliteStatement& statement, int column) {
    Millis at = 0;
    if (!statement.IsNull(column)) ParseIsoTime(statement.Bytes(column), at);
    return at;
}

// Binds the key columns (collector, line, seq) from position 1; returns the next position.
int BindKey(SqliteStatement& statement, const RowKey& key) {
    statement.Bind(1, key.collector);
    statement.Bind(2, key.line);
    statement.Bind(3, key.seq);
    return 4;
}

class SqliteStore final : public Store {
public:
    explicit SqliteStore(std::string path) : path_(std::move(path)) {}
    ~SqliteStore() override {
        if (lock_fd_ >= 0) close(lock_fd_);
    }

    bool Open(const StoreOptions& options, StoreError& error) {
        std::string sentence;
        if (options.exclusive && !Lock(error)) return false;
        if (!writer_.Open(path_, options.create, false, sentence)) return Fail(error, sentence);
        if (!writer_.Exec(
                "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON",
                sentence))
            return Fail(error, "cannot set up the store " + path_ + ": " + sentence);
        if (!Migrate(error)) return false;
        if (!reader_.Open(path_, false, true, sentence)) return Fail(error, sentence);
        return true;
    }

    std::string Kind() const override { return "sqlite"; }
    std::string Describe() const override { return "sqlite:" + path_; }
    int SchemaVersion() override {
        std::lock_guard<std::mutex> hold(write_lock_);
        return ReadVersion();
    }

    bool Write(const Batch& batch, StoreError& error) override {
        std::lock_guard<std::mutex> hold(write_lock_);
        return Transaction(error, [&] {
            for (const MessageRow& row : batch.messages) {
                SqliteStatement insert = writer_.Prepare(Insert("messages"));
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
                for (int64_t value :
                     {static_cast<int64_t>(row.terminal), row.polls, row.answers, row.timeouts,
                      row.errors, row.retries, row.bytes_sent, row.bytes_received})
                    insert.Bind(at++, value);
                Done(insert);
            }
        });
    }

    bool LastSequence(const std::string& collector, const std::string& line, int64_t& seq,
                      StoreError& error) override {
        std::lock_guard<std::mutex> hold(write_lock_);
        return Guard(error, [&] {
            seq = 0;
            for (const char* table : {"messages", "events", "files", "terminal_stats"}) {
                SqliteStatement query =
                    writer_.Prepare(std::string("SELECT max(seq) FROM ") + table +
                                    " WHERE collector = ? AND line = ?");
                query.Bind(1, collector);
                query.Bind(2, line);
                if (query.Step() == SQLITE_ROW && !query.IsNull(0))
                    seq = std::max(seq, query.Int(0));
            }
        });
    }

    bool ClaimOutbox(const std::string& collector, const std::string& line, int limit,
                     std::vector<OutboxRow>& rows, StoreError& error) override {
        return Claim(error, rows,
                     "collector = ? AND line = ? AND claimed_at IS NULL ORDER BY id LIMIT ?",
                     [&](SqliteStatement& s) {
                         s.Bind(1, collector);
                         s.Bind(2, line);
                         s.Bind(3, limit);
                     });
    }

    bool ClaimOutboxOrphans(const std::string& collector, const std::vector<std::string>& lines,
                            int limit, std::vector<OutboxRow>& rows, StoreError& error) override {
        std::string known;
        for (size_t i = 0; i < lines.size(); ++i) known += i == 0 ? "?" : ", ?";
        return Claim(error, rows,
                     "collector = ? AND claimed_at IS NULL AND line NOT IN (" + known +
                         ") ORDER BY id LIMIT ?",
                     [&](SqliteStatement& s) {
                         int at = 1;
                         s.Bind(at++, collector);
                         for (const std::string& line : lines) s.Bind(at++, line);
                         s.Bind(at++, limit);
                     });
    }

    bool FinishOutbox(int64_t id, Millis sent_at, int result, const std::string& result_text,
                      StoreError& error) override {
        std::lock_guard<std::mutex> hold(write_lock_);
        return Transaction(error, [&] {
            SqliteStatement update = writer_.Prepare(
                "UPDATE outbox SET sent_at = ?, result = ?, result_text = ? WHERE id = ?");
            if (sent_at == 0)
                update.BindNull(1);
            else
                update.Bind(1, IsoTime(sent_at));
            update.Bind(2, result);
            update.Bind(3, result_text);
            update.Bind(4, id);
            Done(update);
        });
    }

    bool UnclaimOutbox(int64_t id, StoreError& error) override {
        std::lock_guard<std::mutex> hold(write_lock_);
        return Transaction(error, [&] {
            SqliteStatement update = writer_.Prepare(
                "UPDATE outbox SET claimed_at = NULL WHERE id = ? AND result IS NULL");
            update.Bind(1, id);
            Done(update);
        });
    }

    bool OutboxLines(const std::string& collector, std::vector<std::string>& lines,
                     StoreError& error) override {
        lines.clear();
        return Read(
            error, "SELECT DISTINCT line FROM outbox WHERE collector = ? AND claimed_at IS NULL",
            [&](SqliteStatement& s) { s.Bind(1, collector); },
            [&](SqliteStatement& s) { lines.push_back(s.Bytes(0)); });
    }

    bool LastEventAt(const std::string& collector, const std::string& line, const std::string& kind,
                     const std::string& prefix, Millis& at, StoreError& error) override {
        at = 0;
        // A prefix compared as bytes, never as a pattern.
        return Read(
            error,
            "SELECT max(at) FROM events WHERE collector = ? AND line = ? AND kind = ? AND "
            "substr(CAST(detail AS BLOB), 1, ?) = CAST(? AS BLOB)",
            [&](SqliteStatement& s) {
                s.Bind(1, collector);
                s.Bind(2, line);
                s.Bind(3, kind);
                s.Bind(4, static_cast<int64_t>(prefix.size()));
                s.Bind(5, prefix);
            },
            [&](SqliteStatement& s) { at = TimeColumn(s, 0); });
    }

    bool ReleaseOutboxClaims(const std::string& collector, StoreError& error) override {
        std::lock_guard<std::mutex> hold(write_lock_);
        return Transaction(error, [&] {
            SqliteStatement update = writer_.Prepare(
                "UPDATE outbox SET claimed_at = NULL WHERE collector = ? AND claimed_at IS NOT "
                "NULL "
                "AND result IS NULL");
            update.Bind(1, collector);
            Done(update);
        });
    }

    bool InsertOutbox(const OutboxRow& row, int64_t& id, StoreError& error) override {
        std::lock_guard<std::mutex> hold(write_lock_);
        return Transaction(error, [&] {
            SqliteStatement insert = writer_.Prepare(
                "INSERT INTO outbox (collector, line, terminal, body, text) VALUES (?, ?, ?, ?, "
                "?)");
            insert.Bind(1, row.collector);
            insert.Bind(2, row.line);
            insert.Bind(3, row.terminal);
            if (row.body)
                insert.BindBlob(4, *row.body);
            else
                insert.BindNull(4);
            if (row.text)
                insert.Bind(5, *row.text);
            else
                insert.BindNull(5);
            Done(insert);
            id = sqlite3_last_insert_rowid(writer_.Handle());
        });
    }

    bool Messages(const MessageQuery& q, std::vector<StoredMessage>& rows,
                  StoreError& error) override {
        std::string where = "id > ?";
        if (q.before_id > 0) where += " AND id < ?";
        if (!q.line.empty()) where += " AND line = ?";
        if (q.terminal != 0) where += " AND terminal = ?";
        const std::string sql =
            "SELECT id, collector, line, seq, terminal, received_at, body, text FROM messages "
            "WHERE " +
            where + " ORDER BY id " + (q.newest_first ? "DESC" : "ASC") + " LIMIT ?";
        return Read(
            error, sql,
            [&](SqliteStatement& s) {
                int at = 1;
                s.Bind(at++, q.after_id);
                if (q.before_id > 0) s.Bind(at++, q.before_id);
                if (!q.line.empty()) s.Bind(at++, q.line);
                if (q.terminal != 0) s.Bind(at++, q.terminal);
                s.Bind(at++, q.limit);
            },
            [&](SqliteStatement& s) {
                StoredMessage m;
                m.id = s.Int(0);
                m.row.key = {s.Bytes(1), s.Bytes(2), s.Int(3)};
                m.row.terminal = static_cast<int>(s.Int(4));
                m.row.received_at = TimeColumn(s, 5);
                m.row.body = s.Bytes(6);
                m.row.text = s.Bytes(7);
                rows.push_back(std::move(m));
            });
    }

    bool Events(const PageQuery& q, std::vector<StoredEvent>& rows, StoreError& error) override {
        return Read(
            error, PageSql("id, collector, line, seq, at, terminal, kind, detail", "events", q),
            [&](SqliteStatement& s) { BindPage(s, q); },
            [&](SqliteStatement& s) {
                StoredEvent e;
                e.id = s.Int(0);
                e.row.key = {s.Bytes(1), s.Bytes(2), s.Int(3)};
                e.row.at = TimeColumn(s, 4);
                e.row.terminal = s.IsNull(5) ? 0 : static_cast<int>(s.Int(5));
                e.row.kind = s.Bytes(6);
                e.row.detail = s.Bytes(7);
                rows.push_back(std::move(e));
            });
    }

    bool Files(const PageQuery& q, std::vector<StoredFile>& rows, StoreError& error) override {
        return Read(
            error, PageSql(kFileColumns, "files", q), [&](SqliteStatement& s) { BindPage(s, q); },
            [&](SqliteStatement& s) { rows.push_back(FileFrom(s)); });
    }

    bool File(int64_t id, StoredFile& row, StoreError& error) override {
        bool found = false;
        const bool ok = Read(
            error, std::string("SELECT ") + kFileColumns + " FROM files WHERE id = ?",
            [&](SqliteStatement& s) { s.Bind(1, id); },
            [&](SqliteStatement& s) { row = FileFrom(s), found = true; });
        if (ok && !found) error.sentence.clear();
        return ok && found;
    }

private:
    static constexpr const char* kFileColumns =
        "id, collector, line, seq, terminal, direction, number, path, bytes, sha256, started_at, "
        "ended_at, result, result_text, converted";

    static StoredFile FileFrom(SqliteStatement& s) {
        StoredFile f;
        f.id = s.Int(0);
        f.row.key = {s.Bytes(1), s.Bytes(2), s.Int(3)};
        f.row.terminal = static_cast<int>(s.Int(4));
        f.row.direction = s.Bytes(5);
        f.row.number = static_cast<int>(s.Int(6));
        f.row.path = s.Bytes(7);
        f.row.bytes = s.Int(8);
        f.row.sha256 = s.Bytes(9);
        f.row.started_at = TimeColumn(s, 10);
        f.row.ended_at = TimeColumn(s, 11);
        f.row.result = static_cast<int>(s.Int(12));
        f.row.result_text = s.Bytes(13);
        f.row.converted = SplitLines(s.Bytes(14));
        return f;
    }

    static std::string PageSql(const std::string& columns, const std::string& table,
                               const PageQuery& q) {
        return "SELECT " + columns + " FROM " + table + " WHERE id > ?" +
               (q.before_id > 0 ? " AND id < ?" : "") + " ORDER BY id " +
               (q.newest_first ? "DESC" : "ASC") + " LIMIT ?";
    }
    static void BindPage(SqliteStatement& s, const PageQuery& q) {
        int at = 1;
        s.Bind(at++, q.after_id);
        if (q.before_id > 0) s.Bind(at++, q.before_id);
        s.Bind(at++, q.limit);
    }

    static const std::string& Insert(const char* table) {
        static const std::map<std::string, std::string> statements = [] {
            std::map<std::string, std::string> all;
            for (const char* name : {"messages", "events", "files", "terminal_stats"})
                all[name] = InsertStatement(Dialect::Sqlite, name);
            return all;
        }();
        return statements.at(table);
    }

    // One more collector on the same file is refused: an exclusive flock on the
    // database file itself, held while the store is open (SQLite's own locks
    // are fcntl locks, which flock does not touch).
    bool Lock(StoreError& error) {
        lock_fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (lock_fd_ < 0)
            return Fail(error, "cannot open the store " + path_ + ": " + std::strerror(errno));
        if (flock(lock_fd_, LOCK_EX | LOCK_NB) != 0)
            return Fail(error,
                        errno == EWOULDBLOCK
                            ? "another collector is already running on the store " + path_
                            : "cannot lock the store " + path_ + ": " + std::strerror(errno));
        return true;
    }

    int ReadVersion() {
        SqliteStatement table = writer_.Prepare(
            "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'schema_version'");
        if (table.Step() != SQLITE_ROW || table.Int(0) == 0) return 0;
        SqliteStatement query = writer_.Prepare("SELECT max(version) FROM schema_version");
        return query.Step() == SQLITE_ROW && !query.IsNull(0) ? static_cast<int>(query.Int(0)) : 0;
    }

    bool Migrate(StoreError& error) {
        std::lock_guard<std::mutex> hold(write_lock_);
        int version = 0;
        if (!Guard(error, [&] { version = ReadVersion(); })) return false;
        if (version > CurrentSchemaVersion())
            return Fail(error, "the store " + path_ + " has schema version " +
                                   std::to_string(version) + ", newer than this collector's " +
                                   std::to_string(CurrentSchemaVersion()));
        if (version == CurrentSchemaVersion()) return true;
        return Transaction(error, [&] {
            std::string sentence;
            for (const std::string& sql : MigrationStatements(Dialect::Sqlite, version))
                if (!writer_.Exec(sql, sentence)) throw std::runtime_error(sentence);
        });
    }

    void Done(SqliteStatement& statement) {
        const int rc = statement.Step();
        if (rc != SQLITE_DONE && rc != SQLITE_ROW) throw std::runtime_error(writer_.LastError());
    }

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
        if (!writer_.Exec("BEGIN IMMEDIATE", sentence))
            return Fail(error, "the store " + path_ + " takes no writes: " + sentence);
        if (Guard(error, work) && writer_.Exec("COMMIT", sentence)) return true;
        if (error.sentence.empty()) error.sentence = "the store " + path_ + " failed: " + sentence;
        writer_.Exec("ROLLBACK", sentence);
        return false;
    }

    template <typename BindAll>
    bool Claim(StoreError& error, std::vector<OutboxRow>& rows, const std::string& where,
               BindAll bind) {
        std::lock_guard<std::mutex> hold(write_lock_);
        return Transaction(error, [&] {
            SqliteStatement select = writer_.Prepare(
                "SELECT id, collector, line, terminal, body, text, queued_at FROM outbox WHERE " +
                where);
            bind(select);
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
                if (!row.text) row.text = select.OptionalBytes(5);
                if (row.body && row.text) row.text.reset();
                row.queued_at = TimeColumn(select, 6);
                found.push_back(std::move(row));
            }
            const std::string now = IsoTime(NowMillis());
            for (const OutboxRow& row : found) {
                SqliteStatement update =
                    writer_.Prepare("UPDATE outbox SET claimed_at = ? WHERE id = ?");
                update.Bind(1, now);
                update.Bind(2, row.id);
                Done(update);
            }
            rows = std::move(found);
        });
    }

    template <typename BindAll, typename EachRow>
    bool Read(StoreError& error, const std::string& sql, BindAll bind, EachRow each) {
        std::lock_guard<std::mutex> hold(read_lock_);
        return Guard(error, [&] {
            SqliteStatement query = reader_.Prepare(sql);
            bind(query);
            int rc;
            while ((rc = query.Step()) == SQLITE_ROW) each(query);
            if (rc != SQLITE_DONE) throw std::runtime_error(reader_.LastError());
        });
    }

    static Millis NowMillis() {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    }

    static bool Fail(StoreError& error, const std::string& sentence) {
        error.sentence = sentence;
        return false;
    }

    std::string path_;
    int lock_fd_ = -1;
    std::mutex write_lock_;
    std::mutex read_lock_;
    SqliteDb writer_;
    SqliteDb reader_;
};

}  // namespace

std::unique_ptr<Store> OpenSqliteStore(const StoreOptions& options, StoreError& error) {
    const std::string path = options.url.substr(options.url.find(':') + 1);
    if (path.empty()) {
        error.sentence = "the store URL names no file after sqlite:";
        return nullptr;
    }
    auto store = std::make_unique<SqliteStore>(path);
    if (!store->Open(options, error)) return nullptr;
    return store;
}

}  // namespace dirir::collect
