// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Reading the PostgreSQL store (the status page and API), on a connection of
// its own so a page never waits behind a batch.
#include "store_postgres_impl.h"

namespace dirir::collect {
namespace {

// Turns cursor and filter queries into SELECTs with numbered parameters and copies the result
// cells into row structs. The paged methods start from PageOf, add their own filters, let
// Page::Sql append the limit, and only then run the statement through OnReader with the collected
// parameters. Times are converted in SQL to whole milliseconds since 1970, 1.5 seconds becoming
// 1500, so that PgIntCell can read them like other integers. Cells are read by position, so a
// column list and the code that unpacks it must change together.
std::string EpochMillis(const char* column) {
    return std::string("(extract(epoch FROM ") + column + ") * 1000)::int8";
}

// FileFrom reads these by index, from id at 0 to converted at 14. A new column goes at the end, or
// the later indexes shift.
const std::string kFileColumns =
    "id, collector, line, seq, terminal, direction, number, path, bytes, sha256, " +
    EpochMillis("started_at") + ", " + EpochMillis("ended_at") + ", result, result_text, converted";

// A trailing newline adds no empty item: "a\nb\n" gives "a" and "b", as "a\nb" does. Empty text
// gives an empty list, while an empty line in the middle is kept.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> items;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        items.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

// Relies on the SELECT listing collector, line and seq at positions 1 to 3, right after id.
RowKey KeyFrom(PGresult* r, int row) {
    return {PgCell(r, row, 1), PgCell(r, row, 2), PgIntCell(r, row, 3)};
}

StoredFile FileFrom(PGresult* r, int row) {
    StoredFile f;
    f.id = PgIntCell(r, row, 0);
    f.row.key = KeyFrom(r, row);
    f.row.terminal = static_cast<int>(PgIntCell(r, row, 4));
    f.row.direction = PgCell(r, row, 5);
    f.row.number = static_cast<int>(PgIntCell(r, row, 6));
    f.row.path = PgCell(r, row, 7);
    f.row.bytes = PgIntCell(r, row, 8);
    f.row.sha256 = PgCell(r, row, 9);
    f.row.started_at = PgIntCell(r, row, 10);
    f.row.ended_at = PgIntCell(r, row, 11);
    f.row.result = static_cast<int>(PgIntCell(r, row, 12));
    f.row.result_text = PgCell(r, row, 13);
    // The list is kept in one text column, one item per line.
    f.row.converted = SplitLines(PgCell(r, row, 14));
    return f;
}

// WHERE id > $1 [AND id < $n] ... ORDER BY id ... LIMIT $n, with its parameters.
struct Page {
    // Conditions joined so far; placeholder $n in it stands for params[n - 1].
    std::string where;
    std::vector<PgParam> params;
    void Add(const std::string& condition, PgParam value) {
        // The value is pushed first so that the new size is its placeholder number. After 100 and
        // before 200 with line A gives "id > $1 AND id < $2 AND line = $3".
        params.push_back(std::move(value));
        where += (where.empty() ? "" : " AND ") + condition + " $" + std::to_string(params.size());
    }
    std::string Sql(const std::string& columns, const std::string& table, bool newest_first,
                    int limit) {
        // The limit becomes the last parameter, so call this once, after the last Add, and pass
        // params to Exec only afterwards; a second call would push another limit.
        params.push_back(PgParam::Int(limit));
        return "SELECT " + columns + " FROM " + table + " WHERE " + where + " ORDER BY id " +
               (newest_first ? "DESC" : "ASC") + " LIMIT $" + std::to_string(params.size());
    }
};

// Both bounds are exclusive, so the last id of one page can be passed on as the cursor of the
// next. With ids 1 to 10, after 4 and limit 3, ascending order gives 5, 6, 7 and newest first
// gives 10, 9, 8; before 8 then continues with 7, 6, 5.
Page PageOf(int64_t after_id, int64_t before_id) {
    Page page;
    page.Add("id >", PgParam::Int(after_id));
    // Zero or less means no upper bound. The lower bound is always added, so the WHERE clause is
    // never empty.
    if (before_id > 0) page.Add("id <", PgParam::Int(before_id));
    return page;
}

}  // namespace

bool PostgresStore::Messages(const MessageQuery& q, std::vector<StoredMessage>& rows,
                             StoreError& error) {
    Page page = PageOf(q.after_id, q.before_id);
    // An empty line and a terminal of 0 mean no filter, so terminal 0 cannot be asked for by
    // itself.
    if (!q.line.empty()) page.Add("line =", PgParam::Text(q.line));
    if (q.terminal != 0) page.Add("terminal =", PgParam::Int(q.terminal));
    const std::string sql = page.Sql(
        "id, collector, line, seq, terminal, " + EpochMillis("received_at") + ", body, text",
        "messages", q.newest_first, q.limit);
    return OnReader(error, [&](PgConnection& conn, std::string& sentence) {
        PgResult r;
        if (!conn.Exec(sql, page.params, sentence, &r)) return false;
        // Rows are appended without clearing the vector first, here and in Events and Files, so a
        // caller that wants just this page passes an empty one.
        for (int i = 0; i < PQntuples(r.get()); ++i) {
            StoredMessage m;
            m.id = PgIntCell(r.get(), i, 0);
            m.row.key = KeyFrom(r.get(), i);
            m.row.terminal = static_cast<int>(PgIntCell(r.get(), i, 4));
            m.row.received_at = PgIntCell(r.get(), i, 5);
            m.row.body = PgBytesCell(r.get(), i, 6);
            m.row.text = PgCell(r.get(), i, 7);
            rows.push_back(std::move(m));
        }
        return true;
    });
}

bool PostgresStore::Events(const PageQuery& q, std::vector<StoredEvent>& rows, StoreError& error) {
    Page page = PageOf(q.after_id, q.before_id);
    const std::string sql =
        page.Sql("id, collector, line, seq, " + EpochMillis("at") + ", terminal, kind, detail",
                 "events", q.newest_first, q.limit);
    return OnReader(error, [&](PgConnection& conn, std::string& sentence) {
        PgResult r;
        if (!conn.Exec(sql, page.params, sentence, &r)) return false;
        for (int i = 0; i < PQntuples(r.get()); ++i) {
            StoredEvent e;
            e.id = PgIntCell(r.get(), i, 0);
            e.row.key = KeyFrom(r.get(), i);
            e.row.at = PgIntCell(r.get(), i, 4);
            // An event with no terminal has NULL in this column, which PgIntCell turns into 0.
            e.row.terminal = static_cast<int>(PgIntCell(r.get(), i, 5));
            e.row.kind = PgCell(r.get(), i, 6);
            e.row.detail = PgCell(r.get(), i, 7);
            rows.push_back(std::move(e));
        }
        return true;
    });
}

bool PostgresStore::Files(const PageQuery& q, std::vector<StoredFile>& rows, StoreError& error) {
    Page page = PageOf(q.after_id, q.before_id);
    const std::string sql = page.Sql(kFileColumns, "files", q.newest_first, q.limit);
    return OnReader(error, [&](PgConnection& conn, std::string& sentence) {
        PgResult r;
        if (!conn.Exec(sql, page.params, sentence, &r)) return false;
        for (int i = 0; i < PQntuples(r.get()); ++i) rows.push_back(FileFrom(r.get(), i));
        return true;
    });
}

// A false return has two meanings: with a sentence in error the query failed, with an empty one
// there is no such file. The row is left untouched in both cases.
bool PostgresStore::File(int64_t id, StoredFile& row, StoreError& error) {
    bool found = false;
    const bool ok = OnReader(error, [&](PgConnection& conn, std::string& sentence) {
        PgResult r;
        if (!conn.Exec("SELECT " + kFileColumns + " FROM files WHERE id = $1", {PgParam::Int(id)},
                       sentence, &r))
            return false;
        if (PQntuples(r.get()) > 0) row = FileFrom(r.get(), 0), found = true;
        return true;
    });
    // The query itself worked, so an older sentence left in error is wiped; otherwise a missing
    // row would look like a failure.
    if (ok && !found) error.sentence.clear();
    return ok && found;
}

bool PostgresStore::LastEventAt(const std::string& collector, const std::string& line,
                                const std::string& kind, const std::string& prefix, Millis& at,
                                StoreError& error) {
    // Set before the query, so a failed call also leaves 0 rather than an old time.
    at = 0;
    // The prefix is compared as a value, never as a LIKE pattern.
    return OnReader(error, [&](PgConnection& conn, std::string& sentence) {
        PgResult result;
        if (!conn.Exec("SELECT " + EpochMillis("max(at)") +
                           " FROM events WHERE collector = $1 AND line = $2 AND kind = $3 AND "
                           "left(detail, length($4)) = $4",
                       {PgParam::Text(collector), PgParam::Text(line), PgParam::Text(kind),
                        PgParam::Text(prefix)},
                       sentence, &result))
            return false;
        // An aggregate without GROUP BY returns one row even when nothing matched; max is then
        // NULL and reads as 0, meaning no such event.
        at = PgIntCell(result.get(), 0, 0);
        return true;
    });
}

}  // namespace dirir::collect
