// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// A batch's rows as one array parameter per column, in PostgreSQL's binary
// array format, so a table's rows go in with one INSERT ... SELECT FROM
// unnest(...): one statement per table and batch, and no text escaping.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "schema.h"
#include "store.h"
#include "store_postgres_connection.h"

namespace dirir::collect {

class PgArray {
  public:
    explicit PgArray(ColumnType type) : type_(type) {}
    void Add(const std::string& text);  // Text (made valid UTF-8) or Blob
    void Add(int64_t value);            // Int
    void AddTime(Millis at);            // Time
    void AddNull();
    // The parameter: the binary array of the column's element type.
    PgParam Param() const;
    size_t Size() const { return count_; }

  private:
    ColumnType type_;
    std::string elements_;
    size_t count_ = 0;
    bool has_null_ = false;
};

// The keyed tables a batch writes, in the order of BatchInsertStatement's parameters.
inline constexpr const char* kBatchTables[] = {"messages", "events", "files", "terminal_stats"};

// One statement for a whole batch, from the schema's description: for each
// table an INSERT ... SELECT FROM unnest(arrays) that skips keys already
// stored, and NOTIFY dirir_messages (payload: the collector) when it stored
// messages. One statement is one transaction and one round trip.
std::string BatchInsertStatement();
// Its parameters: every table's column arrays (empty for a table without
// rows), then the collector's name.
std::vector<PgParam> BatchParams(const Batch& batch, const std::string& collector);

// The arrays for each keyed table of a batch.
std::vector<PgParam> MessageArrays(const std::vector<MessageRow>& rows);
std::vector<PgParam> EventArrays(const std::vector<EventRow>& rows);
std::vector<PgParam> FileArrays(const std::vector<FileRow>& rows);
std::vector<PgParam> StatsArrays(const std::vector<TerminalStatsRow>& rows);

// Text PostgreSQL takes: invalid UTF-8 and NUL bytes become U+FFFD (one bad
// byte must not make a batch unstorable for ever).
std::string PgText(const std::string& text);

}  // namespace dirir::collect
