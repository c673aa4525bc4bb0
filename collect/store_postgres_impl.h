// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The PostgreSQL store's class, shared by its files: opening, locking and
// writing (store_postgres.cpp), the outbox (store_postgres_outbox.cpp) and
// reading (store_postgres_read.cpp).
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "store.h"
#include "store_postgres_connection.h"

namespace dirir::collect {

// A connection of the store with its own lock; made again when it broke.
struct PgSession {
    PgConnection conn;
    std::mutex lock;
    Millis retry_at = 0;     // after a failed connect, the next try waits until then
    std::string last_error;  // the failed connect's sentence, given until then
    bool prepared = false;   // the writer's inserts are prepared on this connection
};

class PostgresStore final : public Store {
  public:
    explicit PostgresStore(StoreOptions options);
    // Connects, takes the collector's name and migrates the schema. `reached`
    // tells a server that could not be reached (which a spool may wait out)
    // from one that refused (another collector of the name, a newer schema).
    bool Open(StoreError& error, bool& reached);

    std::string Kind() const override { return "postgresql"; }
    std::string Describe() const override { return shown_; }
    int SchemaVersion() override;

    bool Write(const Batch& batch, StoreError& error) override;
    bool LastSequence(const std::string& collector, const std::string& line, int64_t& seq,
                      StoreError& error) override;

    bool ClaimOutbox(const std::string& collector, const std::string& line, int limit,
                     std::vector<OutboxRow>& rows, StoreError& error) override;
    bool ClaimOutboxOrphans(const std::string& collector, const std::vector<std::string>& lines,
                            int limit, std::vector<OutboxRow>& rows, StoreError& error) override;
    bool FinishOutbox(int64_t id, Millis sent_at, int result, const std::string& result_text,
                      StoreError& error) override;
    bool UnclaimOutbox(int64_t id, StoreError& error) override;
    bool OutboxLines(const std::string& collector, std::vector<std::string>& lines,
                     StoreError& error) override;
    bool ReleaseOutboxClaims(const std::string& collector, StoreError& error) override;
    bool InsertOutbox(const OutboxRow& row, int64_t& id, StoreError& error) override;

    bool Messages(const MessageQuery& query, std::vector<StoredMessage>& rows,
                  StoreError& error) override;
    bool Events(const PageQuery& query, std::vector<StoredEvent>& rows, StoreError& error) override;
    bool Files(const PageQuery& query, std::vector<StoredFile>& rows, StoreError& error) override;
    bool File(int64_t id, StoredFile& row, StoreError& error) override;
    bool LastEventAt(const std::string& collector, const std::string& line, const std::string& kind,
                     const std::string& detail_prefix, Millis& at, StoreError& error) override;

  private:
    // Runs `work` on the session's connection (made first when needed) under
    // its lock. A failure on a connection that broke drops it, so the next
    // call connects again; the sentence goes to `error`.
    bool OnWriter(StoreError& error, const std::function<bool(PgConnection&, std::string&)>& work);
    bool OnReader(StoreError& error, const std::function<bool(PgConnection&, std::string&)>& work);
    bool Run(PgSession& session, bool writer, StoreError& error,
             const std::function<bool(PgConnection&, std::string&)>& work);
    bool Connect(PgSession& session, bool writer, std::string& error);
    bool TakeName(PgConnection& conn, std::string& error);
    bool Migrate(PgConnection& conn, std::string& error);
    // `work` inside BEGIN ... COMMIT; rolled back when it fails.
    static bool Transaction(PgConnection& conn, std::string& error,
                            const std::function<bool(std::string&)>& work);
    bool Claim(const std::string& where, const std::vector<PgParam>& params,
               std::vector<OutboxRow>& rows, StoreError& error);
    static OutboxRow OutboxFrom(PGresult* result, int row);

    StoreOptions options_;
    std::string shown_;      // the URL without its password
    std::string instance_;   // this process's mark in application_name
    bool migrated_ = false;  // under the writer's lock
    bool reached_ = false;   // the last connect reached the server
    PgSession writer_;
    PgSession reader_;
};

// Cells of a text-format result.
std::string PgCell(PGresult* result, int row, int column);
int64_t PgIntCell(PGresult* result, int row, int column);  // NULL: 0
std::string PgBytesCell(PGresult* result, int row, int column);

}  // namespace dirir::collect
