// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "schema.h"

#include <stdexcept>

namespace dirir::collect {

// Describes the store's tables as data and generates the SQL for both dialects from it.
// BuildMigrations lists the schema's steps; SchemaTable folds them into each table's current
// shape, while MigrationStatements turns the steps after a given version into DDL. InsertStatement
// takes its columns from SchemaTable through InsertColumns, so values must be bound in that same
// order. A schema change belongs in a new step with a higher version: a store already at version 1
// skips the first step, so an edit there would never reach it.
std::vector<std::string> Table::InsertColumns() const {
    std::vector<std::string> names;
    // The id is left out because the store assigns it; PostgreSQL refuses an ordinary insert that
    // gives a value for a GENERATED ALWAYS column.
    for (const Column& column : columns)
        if (column.type != ColumnType::Id) names.push_back(column.name);
    return names;
}

namespace {

using T = ColumnType;

// Every row the collector writes carries its key: the collector's name, the
// line ("" for the collector's own events) and that line's sequence number,
// which only grows, across restarts too.
std::vector<Column> Keyed(std::vector<Column> rest) {
    std::vector<Column> columns = {{"id", T::Id, false},
                                   {"collector", T::Text, false},
                                   {"line", T::Text, false},
                                   {"seq", T::Int, false}};
    // The table's own columns follow the key, so in a keyed table's insert the placeholders 1 to 3
    // are collector, line and seq.
    columns.insert(columns.end(), rest.begin(), rest.end());
    return columns;
}

// InsertStatement depends on this index: ON CONFLICT (collector, line, seq) needs a unique index
// on exactly these columns, and both databases reject the insert without one.
Index KeyIndex(const std::string& table) {
    return {table + "_key", {"collector", "line", "seq"}, true};
}

std::vector<Migration> BuildMigrations() {
    Migration first;
    first.version = 1;
    first.create_tables = {
        {"messages",
         Keyed({{"terminal", T::Int, false},
                {"received_at", T::Time, false},
                {"body", T::Blob, false},
                {"text", T::Text, false}}),
         {KeyIndex("messages"),
          {"messages_line", {"line", "id"}, false},
          {"messages_line_terminal", {"line", "terminal", "id"}, false}}},
        {"events",
         Keyed({{"at", T::Time, false},
                {"terminal", T::Int, true},
                {"kind", T::Text, false},
                {"detail", T::Text, false}}),
         {KeyIndex("events"), {"events_kind", {"collector", "line", "kind", "at"}, false}}},
        {"files",
         Keyed({{"terminal", T::Int, false},
                {"direction", T::Text, false},
                {"number", T::Int, false},
                {"path", T::Text, false},
                {"bytes", T::Int, false},
                {"sha256", T::Text, false},
                {"started_at", T::Time, false},
                {"ended_at", T::Time, false},
                {"result", T::Int, false},
                {"result_text", T::Text, false},
                {"converted", T::Text, false}}),
         {KeyIndex("files")}},
        {"terminal_stats",
         Keyed({{"at", T::Time, false},
                {"terminal", T::Int, false},
                {"polls", T::Int, false},
                {"answers", T::Int, false},
                {"timeouts", T::Int, false},
                {"errors", T::Int, false},
                {"retries", T::Int, false},
                {"bytes_sent", T::Int, false},
                {"bytes_received", T::Int, false}}),
         {KeyIndex("terminal_stats")}},
        // Written by other programs (body as bytes, or text as UTF-8), claimed
        // and answered by the collector named in the row.
        {"outbox",
         {{"id", T::Id, false},
          {"collector", T::Text, false},
          {"line", T::Text, false},
          {"terminal", T::Int, false},
          {"body", T::Blob, true},
          {"text", T::Text, true},
          {"queued_at", T::Time, false, true},
          {"claimed_at", T::Time, true},
          {"sent_at", T::Time, true},
          {"result", T::Int, true},
          {"result_text", T::Text, true}},
         {{"outbox_pending", {"collector", "line", "claimed_at", "id"}, false}}},
    };
    return {first};
}

// Joins the names with ", " and adds no quote marks: {"line", "id"} gives "line, id". Table and
// column names therefore have to be valid as bare SQL identifiers in both dialects.
std::string Quoted(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

std::string ColumnDdl(Dialect dialect, const Column& column) {
    std::string text = column.name + " " + SqlType(dialect, column.type);
    // The id's type text already holds its PRIMARY KEY clause, so nothing may be appended to it.
    if (column.type == T::Id) return text;
    if (!column.nullable) text += " NOT NULL";
    // SQLite requires the parentheses around an expression used as a default. Its format gives UTC
    // with milliseconds and a Z, the text form this schema uses for times in SQLite.
    if (column.default_now)
        text += dialect == Dialect::Sqlite ? " DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))"
                                           : " DEFAULT now()";
    return text;
}

// For the key of files this gives CREATE UNIQUE INDEX IF NOT EXISTS files_key ON files (collector,
// line, seq).
std::string IndexDdl(const std::string& table, const Index& index) {
    return std::string("CREATE ") + (index.unique ? "UNIQUE " : "") + "INDEX IF NOT EXISTS " +
           index.name + " ON " + table + " (" + Quoted(index.columns) + ")";
}

}  // namespace

// Built on the first call and kept until the program ends, so the returned reference stays valid;
// C++ makes this first initialisation safe between threads.
const std::vector<Migration>& Migrations() {
    static const std::vector<Migration> migrations = BuildMigrations();
    return migrations;
}

// Relies on the list being non-empty and in ascending order of version.
int CurrentSchemaVersion() {
    return Migrations().back().version;
}

// The reference points into a static list and may be kept. The list is built once from the steps,
// and a lookup is a plain search by name.
const Table& SchemaTable(const std::string& name) {
    // Tables only gain columns and indexes over time; the current shape is
    // the creation plus every later addition.
    static const std::vector<Table> tables = [] {
        std::vector<Table> all;
        for (const Migration& step : Migrations()) {
            for (const Table& table : step.create_tables) all.push_back(table);
            // Additions come after the step's new tables and are appended at the end, which is
            // where ALTER TABLE ADD COLUMN puts them in a store that was upgraded.
            for (const auto& [name, column] : step.add_columns)
                for (Table& table : all)
                    if (table.name == name) table.columns.push_back(column);
            for (const auto& [name, index] : step.add_indexes)
                for (Table& table : all)
                    if (table.name == name) table.indexes.push_back(index);
        }
        return all;
    }();
    for (const Table& table : tables)
        if (table.name == name) return table;
    throw std::out_of_range("no table " + name + " in the schema");
}

std::string SqlType(Dialect dialect, ColumnType type) {
    const bool lite = dialect == Dialect::Sqlite;
    switch (type) {
        case T::Id:
            // SQLite makes the column an alias of the rowid, and so numbers new rows itself, only
            // when the type is spelled exactly INTEGER.
            return lite ? "INTEGER PRIMARY KEY" : "bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY";
        case T::Text:
            return lite ? "TEXT" : "text";
        case T::Blob:
            return lite ? "BLOB" : "bytea";
        case T::Time:
            // ISO 8601 text of fixed width in UTC sorts in time order, so SQLite can compare and
            // index these columns as plain text.
            return lite ? "TEXT" : "timestamptz";
        case T::Int:
            return lite ? "INTEGER" : "bigint";
    }
    // Reached only by a value outside the enumeration.
    return "";
}

// The statements come in the order they have to run. With version 1 as the newest step, from = 0
// yields every table and index, while from = 1 yields just the two statements that rewrite the
// version.
std::vector<std::string> MigrationStatements(Dialect dialect, int from) {
    std::vector<std::string> statements;
    // Only an empty store lacks this table. It has to exist before the DELETE and INSERT at the
    // end.
    if (from == 0)
        statements.push_back("CREATE TABLE IF NOT EXISTS schema_version (version " +
                             SqlType(dialect, T::Int) + " NOT NULL)");
    for (const Migration& step : Migrations()) {
        if (step.version <= from) continue;
        for (const Table& table : step.create_tables) {
            std::string columns;
            for (const Column& column : table.columns)
                columns += (columns.empty() ? "" : ",\n  ") + ColumnDdl(dialect, column);
            statements.push_back("CREATE TABLE IF NOT EXISTS " + table.name + " (\n  " + columns +
                                 ")");
            // Indexes follow their own table, which must exist first.
            for (const Index& index : table.indexes)
                statements.push_back(IndexDdl(table.name, index));
        }
        // Both databases refuse to add a NOT NULL column without a default to a table that holds
        // rows, so a column added here should normally be nullable.
        for (const auto& [table, column] : step.add_columns)
            statements.push_back("ALTER TABLE " + table + " ADD COLUMN " +
                                 ColumnDdl(dialect, column));
        for (const auto& [table, index] : step.add_indexes)
            statements.push_back(IndexDdl(table, index));
    }
    // Deleting first leaves exactly one version row, whether the table was new or held an older
    // number. Between the two statements there is no version at all, so they belong in one
    // transaction.
    statements.push_back("DELETE FROM schema_version");
    statements.push_back("INSERT INTO schema_version (version) VALUES (" +
                         std::to_string(CurrentSchemaVersion()) + ")");
    return statements;
}

// Fits keyed tables only, because the conflict clause names seq; outbox has no such column. For
// messages in PostgreSQL the values are $1 to $7: three key columns and four of its own.
std::string InsertStatement(Dialect dialect, const std::string& name) {
    const std::vector<std::string> columns = SchemaTable(name).InsertColumns();
    std::string values;
    for (size_t i = 0; i < columns.size(); ++i)
        values += (i == 0 ? "" : ", ") +
                  (dialect == Dialect::Sqlite ? std::string("?") : "$" + std::to_string(i + 1));
    // A row whose key is already stored is skipped without an error, so sending the same batch
    // twice does not duplicate rows.
    return "INSERT INTO " + name + " (" + Quoted(columns) + ") VALUES (" + values +
           ") ON CONFLICT (collector, line, seq) DO NOTHING";
}

}  // namespace dirir::collect
