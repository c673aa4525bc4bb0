// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// One libpq connection for the PostgreSQL store: opened from the store's URL
// (a libpq connection URI) and an optional password file, with the password
// kept out of every sentence it gives.
#pragma once

#include <libpq-fe.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace dirir::collect {

// The URL with any password (in the user part or a password= parameter)
// replaced by "***": the only form of a URL that goes into a log or a page.
std::string RedactConnectionUrl(const std::string& url);

// Reads the first line of a password file; false and a sentence when it cannot
// be read or others may read it (the rule libpq applies to ~/.pgpass).
bool ReadPasswordFile(const std::string& path, std::string& password, std::string& error);

struct PgResultFree {
    void operator()(PGresult* result) const { PQclear(result); }
};
using PgResult = std::unique_ptr<PGresult, PgResultFree>;

// A parameter of a statement: text, or bytes sent in binary (bytea).
struct PgParam {
    std::string value;
    bool binary = false;
    bool null = false;
    static PgParam Text(std::string text) { return {std::move(text), false, false}; }
    static PgParam Bytes(std::string bytes) { return {std::move(bytes), true, false}; }
    static PgParam Int(int64_t value) { return {std::to_string(value), false, false}; }
    static PgParam Null() { return {"", false, true}; }
};

class PgConnection {
  public:
    PgConnection() = default;
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // Connects (closing any earlier connection). Without a password in the URL
    // or the file, libpq's own means apply (PGPASSWORD, PGPASSFILE, ~/.pgpass).
    bool Connect(const std::string& url, const std::string& password_file, std::string& error);
    void Close();
    bool Connected() const { return conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK; }
    PGconn* Handle() const { return conn_; }

    // Runs one statement. False and a sentence (with the SQLSTATE in `state`)
    // unless it succeeded; `result` holds the rows of a query.
    bool Exec(const std::string& sql, std::string& error, PgResult* result = nullptr);
    bool Exec(const std::string& sql, const std::vector<PgParam>& params, std::string& error,
              PgResult* result = nullptr);
    // A statement prepared once per connection under `name`, then run by name.
    bool Prepare(const std::string& name, const std::string& sql, std::string& error);
    bool ExecPrepared(const std::string& name, const std::vector<PgParam>& params,
                      std::string& error, PgResult* result = nullptr);
    // The SQLSTATE of the last failure ("" when none came from the server).
    const std::string& LastState() const { return state_; }

    // Any text about this connection with the password taken out.
    std::string Scrub(std::string text) const;
    // The server's address for sentences ("127.0.0.1:5432/dirir").
    std::string Where() const { return where_; }

  private:
    struct Arguments {
        std::vector<const char*> values;
        std::vector<int> lengths, formats;
    };
    static Arguments Split(const std::vector<PgParam>& params);
    bool Finish(PGresult* raw, std::string& error, PgResult* result);

    PGconn* conn_ = nullptr;
    std::string password_;  // what was given, to scrub it from libpq's sentences
    std::string where_;
    std::string state_;
};

}  // namespace dirir::collect
