// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Reading the SQLite store (the status page and API) on its own connection.
#include "store_sqlite_impl.h"

namespace dirir::collect {

// Runs the queries for pages of messages, events and files, for one file, and for facts about the
// outbox and events. Each query method gives Read its SQL, a function that binds the placeholders
// and one that takes a row's columns by index, so the three must agree in order. Events and Files
// share PageSql and BindPage, while Messages builds its own statement for its line and terminal
// filters. Pages go by id with exclusive bounds, so a caller continues from the last id it has
// seen.
bool SqliteStore::OutboxLines(const std::string& collector, std::vector<std::string>& lines,
                              StoreError& error) {
    lines.clear();
    return Read(
        error, "SELECT DISTINCT line FROM outbox WHERE collector = ? AND claimed_at IS NULL",
        [&](SqliteStatement& s) { s.Bind(1, collector); },
        [&](SqliteStatement& s) { lines.push_back(s.Bytes(0)); });
}

bool SqliteStore::LastEventAt(const std::string& collector, const std::string& line,
                              const std::string& kind, const std::string& prefix, Millis& at,
                              StoreError& error) {
    // An aggregate without GROUP BY gives one row even when no event matches, with NULL as its
    // value. The zero set here covers a read that fails before that row.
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
            // The length is in bytes because substr counts bytes on a BLOB, where on text it would
            // count characters.
            s.Bind(4, static_cast<int64_t>(prefix.size()));
            s.Bind(5, prefix);
        },
        [&](SqliteStatement& s) { at = TimeColumn(s, 0); });
}

bool SqliteStore::Messages(const MessageQuery& q, std::vector<StoredMessage>& rows,
                           StoreError& error) {
    // This condition is there in every case, so each later filter can start with AND. A before_id
    // of 40 and a terminal of 3 without a line give "id > ? AND id < ? AND terminal = ?".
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
            // Repeats the tests above in the same order; a filter added in one place only would
            // shift the later bindings. In the example, after_id is 1, before_id 2, terminal 3 and
            // the limit 4.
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
            // Rows are appended, here and in Events and Files: what the caller's vector already
            // holds stays in it.
            rows.push_back(std::move(m));
        });
}

bool SqliteStore::Events(const PageQuery& q, std::vector<StoredEvent>& rows, StoreError& error) {
    return Read(
        error, PageSql("id, collector, line, seq, at, terminal, kind, detail", "events", q),
        [&](SqliteStatement& s) { BindPage(s, q); },
        [&](SqliteStatement& s) {
            StoredEvent e;
            e.id = s.Int(0);
            e.row.key = {s.Bytes(1), s.Bytes(2), s.Int(3)};
            e.row.at = TimeColumn(s, 4);
            // An event may have no terminal; its NULL is handed on as 0.
            e.row.terminal = s.IsNull(5) ? 0 : static_cast<int>(s.Int(5));
            e.row.kind = s.Bytes(6);
            e.row.detail = s.Bytes(7);
            rows.push_back(std::move(e));
        });
}

bool SqliteStore::Files(const PageQuery& q, std::vector<StoredFile>& rows, StoreError& error) {
    return Read(
        error, PageSql(kFileColumns, "files", q), [&](SqliteStatement& s) { BindPage(s, q); },
        [&](SqliteStatement& s) { rows.push_back(FileFrom(s)); });
}

bool SqliteStore::File(int64_t id, StoredFile& row, StoreError& error) {
    bool found = false;
    const bool ok = Read(
        error, std::string("SELECT ") + kFileColumns + " FROM files WHERE id = ?",
        [&](SqliteStatement& s) { s.Bind(1, id); },
        [&](SqliteStatement& s) { row = FileFrom(s), found = true; });
    // An empty sentence tells "no such row" from a failed read, as both return false. Download
    // relies on it to choose between 404 and 503.
    if (ok && !found) error.sentence.clear();
    return ok && found;
}

// The indexes follow the order of kFileColumns, so a column added or moved there has to change
// here as well.
StoredFile SqliteStore::FileFrom(SqliteStatement& s) {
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

// The column list and table name go into the SQL as they are, so pass only fixed text, as both
// callers do. The ids and the limit stay placeholders.
std::string SqliteStore::PageSql(const std::string& columns, const std::string& table,
                                 const PageQuery& q) {
    return "SELECT " + columns + " FROM " + table + " WHERE id > ?" +
           (q.before_id > 0 ? " AND id < ?" : "") + " ORDER BY id " +
           (q.newest_first ? "DESC" : "ASC") + " LIMIT ?";
}

void SqliteStore::BindPage(SqliteStatement& s, const PageQuery& q) {
    // Must match PageSql: with a before_id the limit is placeholder 3, without one it is 2.
    int at = 1;
    s.Bind(at++, q.after_id);
    if (q.before_id > 0) s.Bind(at++, q.before_id);
    s.Bind(at++, q.limit);
}

}  // namespace dirir::collect
