// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The collector against a PostgreSQL store that goes away while terminals
// send a steady stream: the server stopped for ten seconds, connections cut
// on the way, the collector killed in the middle of the replay. Each time,
// every message the terminals sent is in the database once, in their order.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <thread>

#include "collect_pg/collector_process.h"
#include "collect_pg/pg_fixture.h"
#include "collect_pg/tcp_proxy.h"
#include "sqlite_db.h"

namespace dirir::collect {
namespace {

using namespace std::chrono_literals;

class TempDir {
  public:
    TempDir() {
        char pattern[] = "/tmp/dirir-outage-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

bool Eventually(const std::function<bool()>& pred, int seconds) {
    for (int i = 0; i < seconds * 20; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return pred();
}

class Outage : public test::PgStoreTest {
  protected:
    // `lines` simulated lines of `terminals` each, named l0, l1, ...
    void MakeLines(int lines, int terminals) {
        for (int i = 0; i < lines; ++i) {
            nets_.push_back(std::make_unique<test::FedNetwork>("l" + std::to_string(i), terminals));
            specs_.push_back({"l" + std::to_string(i), nets_.back()->Port(), terminals});
        }
    }
    std::unique_ptr<test::CollectorProcess> Collector(const std::string& url) {
        return std::make_unique<test::CollectorProcess>(dir_.Path(), "site-a", url,
                                                        Pg().PasswordFile(), specs_);
    }
    long long StoredRows() {
        auto conn = Connect();
        return std::atoll(Value(*conn, "SELECT count(*) FROM messages").c_str());
    }
    long long SpoolRows(const std::string& path) {
        SqliteDb spool;
        std::string error;
        if (!spool.Open(path, false, true, error)) return -1;
        try {
            SqliteStatement query = spool.Prepare("SELECT coalesce(sum(rows), 0) FROM batches");
            return query.Step() == SQLITE_ROW ? query.Int(0) : -1;
        } catch (const std::exception&) {
            return -1;
        }
    }
    // Stops the terminals, waits for the rows, and checks every (line,
    // terminal) holds 0..acked-1 in id order, once each.
    void ExpectEveryMessageOnceInOrder() {
        long long acked = 0;
        for (auto& net : nets_) net->Drain(), acked += net->TotalAcked();
        ASSERT_GT(acked, 0);
        EXPECT_TRUE(Eventually([&] { return StoredRows() >= acked; }, 60))
            << StoredRows() << " of " << acked;
        auto conn = Connect();
        PgResult rows;
        std::string error;
        ASSERT_TRUE(conn->Exec("SELECT line, convert_from(body, 'UTF8') FROM messages ORDER BY id",
                               error, &rows))
            << error;
        std::map<std::pair<std::string, int>, long long> next;
        long long doubled = 0, gaps = 0;
        for (int r = 0; r < PQntuples(rows.get()); ++r) {
            char tag[16];
            int terminal = 0;
            long long n = 0;
            ASSERT_EQ(
                std::sscanf(PQgetvalue(rows.get(), r, 1), "%15s T%d N%lld", tag, &terminal, &n), 3);
            EXPECT_EQ(std::string(tag), PQgetvalue(rows.get(), r, 0));
            long long& expected = next[{tag, terminal}];
            doubled += n < expected;
            gaps += n > expected;
            expected = std::max(expected, n + 1);
        }
        EXPECT_EQ(doubled, 0);
        EXPECT_EQ(gaps, 0);
        for (size_t i = 0; i < nets_.size(); ++i) {
            const std::vector<long long> sent = nets_[i]->Acked();
            for (size_t t = 1; t < sent.size(); ++t)
                EXPECT_EQ((next[{"l" + std::to_string(i), int(t)}]), sent[t])
                    << "line l" << i << " terminal " << t;
        }
    }
    std::vector<std::string> EventKinds() {
        auto conn = Connect();
        std::string kinds = Value(
            *conn, "SELECT string_agg(kind, ' ' ORDER BY id) FROM events WHERE kind LIKE 'store%'");
        std::vector<std::string> out;
        for (size_t p = 0; p < kinds.size();) {
            size_t end = kinds.find(' ', p);
            if (end == std::string::npos) end = kinds.size();
            out.push_back(kinds.substr(p, end - p));
            p = end + 1;
        }
        return out;
    }

    TempDir dir_;
    std::vector<std::unique_ptr<test::FedNetwork>> nets_;
    std::vector<test::LineSpec> specs_;
};

TEST_F(Outage, TheServerStopsForTenSeconds) {
    MakeLines(2, 4);
    auto collector = Collector(Url());
    collector->Start();
    ASSERT_TRUE(Eventually([&] { return StoredRows() > 20; }, 30)) << collector->Log();
    Pg().Halt();
    std::this_thread::sleep_for(10s);
    EXPECT_GT(SpoolRows(collector->Spool()), 0);
    Pg().Resume();
    std::this_thread::sleep_for(2s);
    ExpectEveryMessageOnceInOrder();
    EXPECT_TRUE(Eventually([&] { return SpoolRows(collector->Spool()) == 0; }, 30));
    EXPECT_EQ(collector->Stop(), 0) << collector->Log();
    EXPECT_EQ(EventKinds(), (std::vector<std::string>{"store_failed", "store_back"}))
        << collector->Log();
    EXPECT_EQ(collector->Log().find(Pg().Password()), std::string::npos);
}

TEST_F(Outage, AProxyDropsTheConnection) {
    MakeLines(2, 4);
    test::TcpProxy proxy(Pg().Port());
    auto collector = Collector(UrlVia(proxy.Port()));
    collector->Start();
    ASSERT_TRUE(Eventually([&] { return StoredRows() > 20; }, 30)) << collector->Log();
    for (int cut = 0; cut < 3; ++cut) {
        proxy.Cut();  // dropped, and made again at once
        std::this_thread::sleep_for(1s);
    }
    proxy.Block(true);  // dropped, and no way through for a while
    std::this_thread::sleep_for(4s);
    proxy.Block(false);
    std::this_thread::sleep_for(2s);
    ExpectEveryMessageOnceInOrder();
    EXPECT_GT(proxy.Carried(), 3);
    EXPECT_EQ(collector->Stop(), 0) << collector->Log();
}

// The collector is killed while it replays its spool over a slow link; the
// next start sends the rest. (What a killed collector had taken from the
// library but not yet committed or spooled is lost with it, so the terminals
// have stopped sending by then.)
TEST_F(Outage, TheCollectorIsKilledDuringTheReplay) {
    MakeLines(6, 4);
    test::TcpProxy proxy(Pg().Port());
    auto collector = Collector(UrlVia(proxy.Port()));
    collector->Start();
    ASSERT_TRUE(Eventually([&] { return StoredRows() > 20; }, 30)) << collector->Log();
    proxy.Block(true);
    ASSERT_TRUE(Eventually([&] { return SpoolRows(collector->Spool()) > 6000; }, 60));
    long long acked = 0;
    for (auto& net : nets_) net->Drain(), acked += net->TotalAcked();
    // Every message taken is stored or spooled (the spool holds events too).
    ASSERT_TRUE(
        Eventually([&] { return StoredRows() + SpoolRows(collector->Spool()) >= acked; }, 30));
    std::this_thread::sleep_for(1s);
    const long long before = StoredRows();
    proxy.Delay(150);
    proxy.Block(false);
    // Killed once the replay has stored some rows, with more still waiting.
    ASSERT_TRUE(Eventually([&] { return StoredRows() > before; }, 60));
    const long long waiting = SpoolRows(collector->Spool());
    collector->Kill();
    EXPECT_GT(waiting, 0);
    EXPECT_GT(SpoolRows(collector->Spool()), 0);
    EXPECT_LT(StoredRows(), acked);
    proxy.Delay(0);
    collector->Start();
    ExpectEveryMessageOnceInOrder();
    EXPECT_TRUE(Eventually([&] { return SpoolRows(collector->Spool()) == 0; }, 30));
    EXPECT_EQ(collector->Stop(), 0) << collector->Log();
}

// A store that refuses the collector (a newer schema) leaves it collecting
// and retrying; neither the log nor the page shows the URL's password.
TEST_F(Outage, APasswordInTheUrlIsNeverShown) {
    MakeLines(1, 2);
    {
        auto conn = Connect();
        std::string error;
        ASSERT_TRUE(
            conn->Exec("CREATE TABLE schema_version (version bigint NOT NULL); "
                       "INSERT INTO schema_version VALUES (99)",
                       error))
            << error;
    }
    std::string url = Url();
    url.replace(url.find("collector@"), 10, "collector:" + Pg().Password() + "@");
    test::CollectorProcess collector(dir_.Path(), "site-a", url, "", specs_);
    collector.Start();
    ASSERT_TRUE(Eventually([&] { return collector.Log().find("newer") != std::string::npos; }, 30))
        << collector.Log();
    // It stops at SIGTERM (saying what it could not store) rather than wait for the store.
    EXPECT_GE(collector.Stop(), 0);
    EXPECT_EQ(collector.Log().find(Pg().Password()), std::string::npos) << collector.Log();
    EXPECT_NE(collector.Log().find("collector:***@"), std::string::npos) << collector.Log();
}

}  // namespace
}  // namespace dirir::collect
