// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// One PostgreSQL server per test program, a fresh database per test, and the
// collector's store opened on it.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>

#include "collect_pg/pg_server.h"
#include "store.h"
#include "store_postgres_connection.h"

namespace dirir::test {

inline PgServer& SharedPgServer() {
    static PgServer server;
    return server;
}

class PgStoreTest : public testing::Test {
  protected:
    void SetUp() override {
        std::string name = "t_";
        for (char c : std::string(testing::UnitTest::GetInstance()->current_test_info()->name()))
            if (std::isalnum(static_cast<unsigned char>(c)) && name.size() < 60)
                name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        url_ = SharedPgServer().CreateDatabase(name);
    }

    PgServer& Pg() { return SharedPgServer(); }
    const std::string& Url() const { return url_; }
    // This test's database through another port (a proxy in front of the server).
    std::string UrlVia(int port) const {
        std::string url = url_;
        const std::string own = ":" + std::to_string(SharedPgServer().Port()) + "/";
        return url.replace(url.find(own), own.size(), ":" + std::to_string(port) + "/");
    }

    collect::StoreOptions Options(const std::string& collector, bool exclusive = true) const {
        collect::StoreOptions options;
        options.url = url_;
        options.password_file = SharedPgServer().PasswordFile();
        options.collector = collector;
        options.exclusive = exclusive;
        return options;
    }
    std::unique_ptr<collect::Store> Open(const std::string& collector, bool exclusive = true) {
        collect::StoreError error;
        auto store = collect::OpenStore(Options(collector, exclusive), error);
        EXPECT_NE(store, nullptr) << error.sentence;
        return store;
    }
    // A connection of the collector's role, as another program on the database.
    std::unique_ptr<collect::PgConnection> Connect() {
        auto conn = std::make_unique<collect::PgConnection>();
        std::string error;
        EXPECT_TRUE(conn->Connect(url_, SharedPgServer().PasswordFile(), error)) << error;
        return conn;
    }
    // The first column of the first row, or "error: ...".
    static std::string Value(collect::PgConnection& conn, const std::string& sql) {
        std::string error;
        collect::PgResult result;
        if (!conn.Exec(sql, error, &result)) return "error: " + error;
        return PQntuples(result.get()) > 0 ? PQgetvalue(result.get(), 0, 0) : "";
    }

  private:
    std::string url_;
};

}  // namespace dirir::test
