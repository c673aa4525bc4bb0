// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The store's tables, described once. The SQLite and PostgreSQL statements
// (tables, indexes, migrations, inserts) are generated from this description,
// so the two stores can never drift apart.
#pragma once

#include <string>
#include <vector>

namespace dirir::collect {

enum class ColumnType {
    Id,    // the row's number, given by the store (SQLite rowid / bigint identity)
    Text,  // UTF-8
    Blob,  // bytes
    Time,  // UTC instant (SQLite: ISO 8601 text with milliseconds and Z; PostgreSQL: timestamptz)
    Int,   // 64-bit integer
};

struct Column {
    std::string name;
    ColumnType type;
    bool nullable;
    bool default_now = false;  // Time columns other programs may leave out (outbox.queued_at)
};

struct Index {
    std::string name;
    std::vector<std::string> columns;
    bool unique;
};

struct Table {
    std::string name;
    std::vector<Column> columns;
    std::vector<Index> indexes;
    // The columns the collector writes, in order (every column but the id);
    // rows whose key (collector, line, seq) is already stored are skipped.
    std::vector<std::string> InsertColumns() const;
};

// One step of the schema's history: the statements that take version-1 to version.
struct Migration {
    int version;
    std::vector<Table> create_tables;
    // Columns added to existing tables: {table, column}.
    std::vector<std::pair<std::string, Column>> add_columns;
    std::vector<std::pair<std::string, Index>> add_indexes;
};

enum class Dialect { Sqlite, Postgres };

// The schema's history, oldest first; the last entry's version is current.
const std::vector<Migration>& Migrations();
int CurrentSchemaVersion();
// The current shape of a table (all migrations applied); throws on an unknown name.
const Table& SchemaTable(const std::string& name);

// The statements that take a store from `from` (0: empty) to the current version,
// including the schema_version bookkeeping.
std::vector<std::string> MigrationStatements(Dialect dialect, int from);

// INSERT ... ON CONFLICT DO NOTHING for a keyed table's InsertColumns (placeholders
// ? for SQLite, $1.. for PostgreSQL).
std::string InsertStatement(Dialect dialect, const std::string& table);

// The column type in a dialect ("INTEGER PRIMARY KEY", "bytea", ...).
std::string SqlType(Dialect dialect, ColumnType type);

}  // namespace dirir::collect
