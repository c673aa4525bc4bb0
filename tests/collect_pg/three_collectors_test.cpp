// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Three collectors of different names on one database, each with its own
// lines: each one's rows carry its name, each sends only its own outbox rows,
// and a fourth of a name already running is refused.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "collect_pg/collector_process.h"
#include "collect_pg/pg_fixture.h"

namespace dirir::collect {
namespace {

using namespace std::chrono_literals;

bool Eventually(const std::function<bool()>& pred, int seconds) {
    for (int i = 0; i < seconds * 20; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return pred();
}

std::vector<std::string> Texts(const std::vector<sim::Bytes>& messages) {
    std::vector<std::string> texts;
    for (const sim::Bytes& m : messages) texts.emplace_back(m.begin(), m.end());
    return texts;
}

class ThreeCollectors : public test::PgStoreTest {
  protected:
    void SetUp() override {
        PgStoreTest::SetUp();
        char pattern[] = "/tmp/dirir-three-XXXXXX";
        dir_ = mkdtemp(pattern);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string dir_;
};

TEST_F(ThreeCollectors, EachKeepsToItsOwnRows) {
    const std::vector<std::string> names = {"site-a", "site-b", "site-c"};
    std::vector<std::unique_ptr<test::FedNetwork>> nets;
    std::vector<std::unique_ptr<test::CollectorProcess>> collectors;
    auto conn = Connect();
    std::string error;
    for (const std::string& name : names) {
        const std::string line = "dock-" + name.substr(5);
        nets.push_back(std::make_unique<test::FedNetwork>(line, 2));
        collectors.push_back(std::make_unique<test::CollectorProcess>(
            dir_, name, Url(), Pg().PasswordFile(),
            std::vector<test::LineSpec>{{line, nets.back()->Port(), 2}}));
        collectors.back()->Start();
        ASSERT_TRUE(Eventually(
            [&] { return Value(*conn, "SELECT to_regclass('outbox') IS NOT NULL") == "t"; }, 30));
        // Queued while the collectors start; one for a line it does not have.
        for (const std::string& to : {line, std::string("dock-x")})
            ASSERT_TRUE(conn->Exec(
                "INSERT INTO outbox (collector, line, terminal, text) VALUES ($1, $2, 1, $3)",
                {PgParam::Text(name), PgParam::Text(to), PgParam::Text("for " + name + " " + to)},
                error))
                << error;
    }
    ASSERT_TRUE(Eventually(
        [&] { return Value(*conn, "SELECT count(DISTINCT collector) FROM messages") == "3"; }, 30))
        << collectors[0]->Log();
    // Site-a's line name on site-b's row: site-b has no such line, and site-a
    // does not send what is not addressed to it.
    ASSERT_TRUE(
        conn->Exec("INSERT INTO outbox (collector, line, terminal, text) VALUES ('site-b', "
                   "'dock-a', 1, 'b''s')",
                   error));
    ASSERT_TRUE(Eventually(
        [&] { return Value(*conn, "SELECT count(*) FROM outbox WHERE result IS NULL") == "0"; },
        30))
        << Value(*conn,
                 "SELECT string_agg(collector || ' ' || line || ' ' || coalesce(result_text, '-'), "
                 "'; ') FROM outbox");

    for (size_t i = 0; i < names.size(); ++i) {
        const std::string line = "dock-" + names[i].substr(5);
        EXPECT_EQ(Texts(nets[i]->Net().Messages(1)),
                  std::vector<std::string>{"for " + names[i] + " " + line});
        EXPECT_EQ(
            Value(*conn, "SELECT string_agg(DISTINCT collector, ',') FROM messages WHERE line = '" +
                             line + "'"),
            names[i]);
        EXPECT_EQ(Value(*conn, "SELECT result FROM outbox WHERE collector = '" + names[i] +
                                   "' AND line = '" + line + "'"),
                  "0");
        // Addressed to a line it does not have: failed by its own collector, with a sentence.
        EXPECT_NE(Value(*conn, "SELECT result FROM outbox WHERE collector = '" + names[i] +
                                   "' AND line = 'dock-x'"),
                  "0");
    }
    EXPECT_NE(
        Value(*conn, "SELECT result FROM outbox WHERE collector = 'site-b' AND line = 'dock-a'"),
        "0");

    // A second collector named site-a is refused while the first runs.
    auto fed = std::make_unique<test::FedNetwork>("dock-z", 1);
    std::filesystem::create_directory(dir_ + "/elsewhere");  // its own configuration and spool
    test::CollectorProcess again(dir_ + "/elsewhere", "site-a", Url(), Pg().PasswordFile(),
                                 {{"dock-z", fed->Port(), 1}});
    again.Start();
    ASSERT_TRUE(Eventually([&] { return !again.Running(); }, 30));
    EXPECT_NE(again.Exit(), 0);
    EXPECT_NE(again.Log().find("another collector named site-a"), std::string::npos) << again.Log();
    for (auto& collector : collectors) EXPECT_EQ(collector->Stop(), 0) << collector->Log();
}

}  // namespace
}  // namespace dirir::collect
