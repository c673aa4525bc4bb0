// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "sqlite_db.h"

#include <stdexcept>

namespace dirir::collect {

// Opens a SQLite connection, runs plain SQL on it and hands out cached prepared statements whose
// columns are read as byte strings. Prepare compiles each SQL text once; the connection owns the
// result until its destructor. NULL and an empty value both read as an empty string here, and
// OptionalBytes tells them apart.
std::string SqliteStatement::Bytes(int column) {
    const void* data = sqlite3_column_blob(statement_, column);
    const int size = sqlite3_column_bytes(statement_, column);
    return data == nullptr ? std::string() : std::string(static_cast<const char*>(data), size);
}

std::optional<std::string> SqliteStatement::OptionalBytes(int column) {
    if (IsNull(column)) return std::nullopt;
    return Bytes(column);
}

// Statements go first: sqlite3_close refuses a connection that still has some.
SqliteDb::~SqliteDb() {
    for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
    if (db_ != nullptr) sqlite3_close(db_);
}

bool SqliteDb::Open(const std::string& path, bool create, bool read_only, std::string& error) {
    // Without SQLite's own mutex, two threads must not use the connection at once.
    int flags = SQLITE_OPEN_NOMUTEX;
    flags |= read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    if (create && !read_only) flags |= SQLITE_OPEN_CREATE;
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        error = "cannot open the store " + path + ": " + LastError();
        return false;
    }
    // Other programs (dirir collect send, sqlite3, the page) write now and then:
    // wait for them rather than fail.
    sqlite3_busy_timeout(db_, 5000);
    sqlite3_extended_result_codes(db_, 1);
    return true;
}

bool SqliteDb::Exec(const std::string& sql, std::string& error) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
    error = message != nullptr ? message : LastError();
    sqlite3_free(message);
    return false;
}

// Throws on bad SQL instead of returning an error. The text is the cache key, so changing values
// should be bound, not written into it.
SqliteStatement SqliteDb::Prepare(const std::string& sql) {
    auto found = statements_.find(sql);
    if (found == statements_.end()) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &statement,
                               nullptr) != SQLITE_OK)
            throw std::runtime_error(LastError() + " in: " + sql);
        found = statements_.emplace(sql, statement).first;
    }
    return SqliteStatement(found->second);
}

}  // namespace dirir::collect
