// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The SQLite store's outbox: rows claimed by their collector and line, so
// each is sent once, and their results.
#include "store_sqlite_impl.h"

namespace dirir::collect {

// Moves outbox rows along by changing claimed_at and result. InsertOutbox adds a row with both
// columns left out of its statement, the two claim methods give Claim a condition that picks rows
// whose claimed_at is NULL, and FinishOutbox writes the result. UnclaimOutbox and
// ReleaseOutboxClaims set claimed_at back to NULL, but only while result is NULL, so neither
// reopens a finished row. The methods that prepare their own statement take write_lock_ before
// they open a transaction on writer_.
bool SqliteStore::ClaimOutbox(const std::string& collector, const std::string& line, int limit,
                              std::vector<OutboxRow>& rows, StoreError& error) {
    return Claim(error, rows,
                 "collector = ? AND line = ? AND claimed_at IS NULL ORDER BY id LIMIT ?",
                 [&](SqliteStatement& s) {
                     s.Bind(1, collector);
                     s.Bind(2, line);
                     s.Bind(3, limit);
                 });
}

bool SqliteStore::ClaimOutboxOrphans(const std::string& collector,
                                     const std::vector<std::string>& lines, int limit,
                                     std::vector<OutboxRow>& rows, StoreError& error) {
    std::string known;
    // One placeholder per name, so the names are bound and not pasted into the SQL: three lines
    // give "?, ?, ?". SQLite accepts an empty NOT IN () and finds it true, so with no lines all
    // unclaimed rows of the collector qualify.
    for (size_t i = 0; i < lines.size(); ++i) known += i == 0 ? "?" : ", ?";
    return Claim(
        error, rows,
        "collector = ? AND claimed_at IS NULL AND line NOT IN (" + known + ") ORDER BY id LIMIT ?",
        [&](SqliteStatement& s) {
            // Follows the placeholders from left to right: with two lines the collector is 1, the
            // lines are 2 and 3, and the limit is 4.
            int at = 1;
            s.Bind(at++, collector);
            for (const std::string& line : lines) s.Bind(at++, line);
            s.Bind(at++, limit);
        });
}

bool SqliteStore::FinishOutbox(int64_t id, Millis sent_at, int result,
                               const std::string& result_text, StoreError& error) {
    std::lock_guard<std::mutex> hold(write_lock_);
    return Transaction(error, [&] {
        SqliteStatement update = writer_.Prepare(
            "UPDATE outbox SET sent_at = ?, result = ?, result_text = ? WHERE id = ?");
        // A time of 0 means no send time, and is stored as NULL.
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

bool SqliteStore::UnclaimOutbox(int64_t id, StoreError& error) {
    std::lock_guard<std::mutex> hold(write_lock_);
    return Transaction(error, [&] {
        SqliteStatement update =
            writer_.Prepare("UPDATE outbox SET claimed_at = NULL WHERE id = ? AND result IS NULL");
        update.Bind(1, id);
        Done(update);
    });
}

// Covers the collector's unfinished claims on all its lines, so a row whose send is still under
// way becomes claimable again too.
bool SqliteStore::ReleaseOutboxClaims(const std::string& collector, StoreError& error) {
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

bool SqliteStore::InsertOutbox(const OutboxRow& row, int64_t& id, StoreError& error) {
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
        // Read under write_lock_ and inside the transaction: SQLite reports the connection's
        // latest insert, which another insert on writer_ would replace.
        id = sqlite3_last_insert_rowid(writer_.Handle());
    });
}

}  // namespace dirir::collect
