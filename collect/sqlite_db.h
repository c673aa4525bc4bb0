// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// A thin owner of a SQLite connection and its prepared statements.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace dirir::collect {

class SqliteStatement {
  public:
    explicit SqliteStatement(sqlite3_stmt* statement) : statement_(statement) {}
    ~SqliteStatement() { sqlite3_reset(statement_), sqlite3_clear_bindings(statement_); }
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // Binds by position from 1.
    void Bind(int at, int64_t value) { sqlite3_bind_int64(statement_, at, value); }
    void Bind(int at, const std::string& text) {
        sqlite3_bind_text(statement_, at, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
    }
    void BindBlob(int at, const std::string& bytes) {
        sqlite3_bind_blob(statement_, at, bytes.data(), static_cast<int>(bytes.size()),
                          SQLITE_TRANSIENT);
    }
    void BindNull(int at) { sqlite3_bind_null(statement_, at); }

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step() { return sqlite3_step(statement_); }
    int64_t Int(int column) { return sqlite3_column_int64(statement_, column); }
    bool IsNull(int column) { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
    bool IsText(int column) { return sqlite3_column_type(statement_, column) == SQLITE_TEXT; }
    std::string Bytes(int column);
    std::optional<std::string> OptionalBytes(int column);

  private:
    sqlite3_stmt* statement_;
};

class SqliteDb {
  public:
    SqliteDb() = default;
    ~SqliteDb();
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;

    // False and a sentence when the file cannot be opened.
    bool Open(const std::string& path, bool create, bool read_only, std::string& error);
    sqlite3* Handle() const { return db_; }
    // Runs statements without results; false and the engine's sentence on failure.
    bool Exec(const std::string& sql, std::string& error);
    // A cached prepared statement (reset when the returned object goes).
    SqliteStatement Prepare(const std::string& sql);
    std::string LastError() const { return db_ != nullptr ? sqlite3_errmsg(db_) : "not open"; }

  private:
    sqlite3* db_ = nullptr;
    std::map<std::string, sqlite3_stmt*> statements_;
};

}  // namespace dirir::collect
