// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The PostgreSQL store's outbox: rows other programs insert for one collector
// and line, claimed by that collector so that each is sent once, even while
// more rows arrive and other collectors claim theirs.
#include <algorithm>

#include "store_postgres_arrays.h"
#include "store_postgres_impl.h"

namespace dirir::collect {
namespace {

// Moves outbox rows through their states in the database: inserted, claimed by setting claimed_at,
// then either finished by storing a result or unclaimed so that they can be picked up again. The
// two claiming methods only supply a condition and parameters to Claim, which does the work in one
// statement. A row with claimed_at set and result still NULL is in flight, and only such rows can
// have a claim taken back. Changes go through OnWriter, while OutboxLines reads on the other
// session. OutboxFrom reads the columns by index in the order listed here, so the two change
// together.
const char* const kOutboxColumns =
    "id, collector, line, terminal, body, text, (extract(epoch FROM queued_at) * 1000)::int8";

std::string Stamp(Millis at) {
    return IsoTime(at);
}

}  // namespace

OutboxRow PostgresStore::OutboxFrom(PGresult* result, int row) {
    OutboxRow out;
    out.id = PgIntCell(result, row, 0);
    out.collector = PgCell(result, row, 1);
    out.line = PgCell(result, row, 2);
    out.terminal = static_cast<int>(PgIntCell(result, row, 3));
    // Body wins when both columns are filled. The test is for NULL, so an empty body still counts
    // as a body, and a row with neither leaves both fields unset.
    if (!PQgetisnull(result, row, 4))
        out.body = PgBytesCell(result, row, 4);
    else if (!PQgetisnull(result, row, 5))
        out.text = PgCell(result, row, 5);
    out.queued_at = PgIntCell(result, row, 6);
    return out;
}

// One statement claims the rows: they are locked as they are chosen, rows
// another transaction holds are passed over rather than waited for, and the
// claim is committed before anything is sent.
bool PostgresStore::Claim(const std::string& where, const std::vector<PgParam>& params,
                          std::vector<OutboxRow>& rows, StoreError& error) {
    // The limit must be the last parameter, because its number is the size of the list: with three
    // parameters it becomes $3.
    const std::string limit = "$" + std::to_string(params.size());
    // The condition is pasted in front of an AND, so one that contains OR needs its own
    // parentheses. Values belong in params, not in the text.
    const std::string sql =
        "UPDATE outbox SET claimed_at = now() WHERE id IN (SELECT id FROM outbox WHERE " + where +
        " AND claimed_at IS NULL ORDER BY id LIMIT " + limit +
        " FOR UPDATE SKIP LOCKED) RETURNING " + kOutboxColumns;
    return OnWriter(error, [&](PgConnection& conn, std::string& sentence) {
        PgResult result;
        if (!conn.Exec(sql, params, sentence, &result)) return false;
        rows.clear();
        for (int r = 0; r < PQntuples(result.get()); ++r)
            rows.push_back(OutboxFrom(result.get(), r));
        // RETURNING promises no order, even though the subquery picks by id, so the rows are
        // sorted again here.
        std::sort(rows.begin(), rows.end(),
                  [](const OutboxRow& a, const OutboxRow& b) { return a.id < b.id; });
        return true;
    });
}

bool PostgresStore::ClaimOutbox(const std::string& collector, const std::string& line, int limit,
                                std::vector<OutboxRow>& rows, StoreError& error) {
    return Claim("collector = $1 AND line = $2",
                 {PgParam::Text(collector), PgParam::Text(line), PgParam::Int(limit)}, rows, error);
}

bool PostgresStore::ClaimOutboxOrphans(const std::string& collector,
                                       const std::vector<std::string>& lines, int limit,
                                       std::vector<OutboxRow>& rows, StoreError& error) {
    PgArray known(ColumnType::Text);
    for (const std::string& line : lines) known.Add(line);
    // With no known lines the array is empty, ANY matches nothing, and NOT lets unclaimed rows of
    // whatever line through.
    return Claim("collector = $1 AND NOT (line = ANY ($2::text[]))",
                 {PgParam::Text(collector), known.Param(), PgParam::Int(limit)}, rows, error);
}

bool PostgresStore::FinishOutbox(int64_t id, Millis sent_at, int result,
                                 const std::string& result_text, StoreError& error) {
    return OnWriter(error, [&](PgConnection& conn, std::string& sentence) {
        // A stored result closes the row to UnclaimOutbox and ReleaseOutboxClaims. A sent_at of 0
        // becomes NULL rather than a date in 1970.
        return conn.Exec(
            "UPDATE outbox SET sent_at = $2::timestamptz, result = $3, result_text = $4 WHERE id = "
            "$1",
            {PgParam::Int(id), sent_at == 0 ? PgParam::Null() : PgParam::Text(Stamp(sent_at)),
             PgParam::Int(result), PgParam::Text(PgText(result_text))},
            sentence);
    });
}

bool PostgresStore::UnclaimOutbox(int64_t id, StoreError& error) {
    return OnWriter(error, [&](PgConnection& conn, std::string& sentence) {
        // The test on result keeps a row that was already finished from being claimed and sent
        // again.
        return conn.Exec("UPDATE outbox SET claimed_at = NULL WHERE id = $1 AND result IS NULL",
                         {PgParam::Int(id)}, sentence);
    });
}

bool PostgresStore::OutboxLines(const std::string& collector, std::vector<std::string>& lines,
                                StoreError& error) {
    return OnReader(error, [&](PgConnection& conn, std::string& sentence) {
        PgResult result;
        // This takes no row locks, so a line listed here may have nothing left by the time it is
        // claimed.
        if (!conn.Exec(
                "SELECT DISTINCT line FROM outbox WHERE collector = $1 AND claimed_at IS NULL",
                {PgParam::Text(collector)}, sentence, &result))
            return false;
        lines.clear();
        for (int r = 0; r < PQntuples(result.get()); ++r)
            lines.push_back(PgCell(result.get(), r, 0));
        return true;
    });
}

bool PostgresStore::ReleaseOutboxClaims(const std::string& collector, StoreError& error) {
    return OnWriter(error, [&](PgConnection& conn, std::string& sentence) {
        // This frees claims left behind by a run that stopped between claiming and finishing. It
        // cannot tell those from rows being sent right now, so call it while the collector has
        // none in flight.
        return conn.Exec(
            "UPDATE outbox SET claimed_at = NULL WHERE collector = $1 AND claimed_at IS NOT NULL "
            "AND result IS NULL",
            {PgParam::Text(collector)}, sentence);
    });
}

bool PostgresStore::InsertOutbox(const OutboxRow& row, int64_t& id, StoreError& error) {
    return OnWriter(error, [&](PgConnection& conn, std::string& sentence) {
        PgResult result;
        // The id and queued_at of the given row are not sent. If both body and text are set, both
        // are stored, but OutboxFrom later hands back only the body.
        if (!conn.Exec(
                "INSERT INTO outbox (collector, line, terminal, body, text) VALUES ($1, $2, $3, "
                "$4, $5) "
                "RETURNING id",
                {PgParam::Text(row.collector), PgParam::Text(row.line), PgParam::Int(row.terminal),
                 row.body ? PgParam::Bytes(*row.body) : PgParam::Null(),
                 row.text ? PgParam::Text(PgText(*row.text)) : PgParam::Null()},
                sentence, &result))
            return false;
        id = PgIntCell(result.get(), 0, 0);
        return true;
    });
}

}  // namespace dirir::collect
