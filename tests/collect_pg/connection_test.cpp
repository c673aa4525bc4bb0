// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The PostgreSQL store's connection: the ways a password reaches libpq, and
// that no sentence ever shows it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "collect_pg/pg_fixture.h"
#include "collect_pg/tcp_proxy.h"
#include "store_postgres_connection.h"

namespace dirir::collect {
namespace {

test::PgServer& Server() {
    return test::SharedPgServer();
}

std::string WriteFile(const std::string& name, const std::string& text, mode_t mode) {
    const std::string path = Server().Dir() + "/" + name;
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
    return path;
}

std::string Query(PgConnection& conn, const std::string& sql) {
    std::string error;
    PgResult result;
    if (!conn.Exec(sql, error, &result)) return "error: " + error;
    return PQntuples(result.get()) > 0 ? PQgetvalue(result.get(), 0, 0) : "";
}

struct RedactCase {
    const char* name;
    const char* url;
    const char* shown;
};

class Redact : public testing::TestWithParam<RedactCase> {};

TEST_P(Redact, HidesEveryPassword) {
    EXPECT_EQ(RedactConnectionUrl(GetParam().url), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Urls, Redact,
    testing::Values(
        RedactCase{"NoPassword", "postgresql://collector@db:5432/dirir",
                   "postgresql://collector@db:5432/dirir"},
        RedactCase{"UserPart", "postgresql://collector:s3cr%40t@db:5432/dirir?sslmode=require",
                   "postgresql://collector:***@db:5432/dirir?sslmode=require"},
        RedactCase{"AtInPassword", "postgres://u:a@b@db/x", "postgres://u:***@db/x"},
        RedactCase{"Parameter", "postgresql://db/x?user=u&password=pw&sslmode=disable",
                   "postgresql://db/x?user=u&password=***&sslmode=disable"},
        RedactCase{"EncodedName", "postgresql://db/x?pass%77ord=pw",
                   "postgresql://db/x?pass%77ord=***"},
        RedactCase{"Both", "postgresql://u:one@db/x?password=two",
                   "postgresql://u:***@db/x?password=***"},
        RedactCase{"SeveralHosts", "postgresql://u:pw@h1:5432,h2:5433/x",
                   "postgresql://u:***@h1:5432,h2:5433/x"},
        RedactCase{"NoUser", "postgresql://db:5432/x", "postgresql://db:5432/x"},
        RedactCase{"Keywords", "host=db password='a b\\' c' user=u", "host=db password=*** user=u"},
        RedactCase{"KeywordSpaces", "host=db password = pw", "host=db password = ***"}),
    [](const testing::TestParamInfo<RedactCase>& info) { return info.param.name; });

TEST(PasswordFile, IsReadOnlyWhenOnlyItsOwnerMayReadIt) {
    std::string password, error;
    EXPECT_TRUE(ReadPasswordFile(WriteFile("ok", "pw\r\nrest\n", 0600), password, error)) << error;
    EXPECT_EQ(password, "pw");
    EXPECT_FALSE(ReadPasswordFile(WriteFile("open", "pw\n", 0604), password, error));
    EXPECT_NE(error.find("chmod 600"), std::string::npos) << error;
    EXPECT_FALSE(ReadPasswordFile(WriteFile("empty", "", 0600), password, error));
    EXPECT_NE(error.find("empty"), std::string::npos) << error;
    EXPECT_FALSE(ReadPasswordFile(Server().Dir() + "/missing", password, error));
    EXPECT_FALSE(ReadPasswordFile(Server().Dir(), password, error));
}

// Each way of giving the password signs in; a wrong one is refused with a
// sentence that names the server and not the password.
TEST(Connection, SignsInWithEachWayOfGivingThePassword) {
    test::PgServer& pg = Server();
    const std::string with_password = "postgresql://collector:" + pg.Password() +
                                      "@127.0.0.1:" + std::to_string(pg.Port()) + "/dirir";
    PgConnection conn;
    std::string error;
    ASSERT_TRUE(conn.Connect(with_password, "", error)) << error;
    EXPECT_EQ(Query(conn, "SELECT current_user"), "collector");
    ASSERT_TRUE(conn.Connect(pg.Url(), pg.PasswordFile(), error)) << error;
    EXPECT_EQ(Query(conn, "SELECT current_user"), "collector");

    const std::string pgpass = WriteFile(
        "pgpass",
        "127.0.0.1:" + std::to_string(pg.Port()) + ":dirir:collector:" + pg.Password() + "\n",
        0600);
    setenv("PGPASSFILE", pgpass.c_str(), 1);
    const bool via_pgpass = conn.Connect(pg.Url(), "", error);
    unsetenv("PGPASSFILE");
    ASSERT_TRUE(via_pgpass) << error;
    EXPECT_EQ(Query(conn, "SELECT current_user"), "collector");
}

TEST(Connection, AWrongPasswordIsRefusedWithoutShowingIt) {
    test::PgServer& pg = Server();
    const std::string wrong = "Wr0ngHorseBattery";
    PgConnection conn;
    std::string error;
    EXPECT_FALSE(conn.Connect(
        "postgresql://collector:" + wrong + "@127.0.0.1:" + std::to_string(pg.Port()) + "/dirir",
        "", error));
    EXPECT_EQ(error.find(wrong), std::string::npos) << error;
    EXPECT_NE(error.find("127.0.0.1:" + std::to_string(pg.Port()) + "/dirir"), std::string::npos)
        << error;
    EXPECT_NE(error.find("password authentication failed"), std::string::npos) << error;

    const std::string file = WriteFile("wrong", wrong + "\n", 0600);
    EXPECT_FALSE(conn.Connect(pg.Url(), file, error));
    EXPECT_EQ(error.find(wrong), std::string::npos) << error;
}

TEST(Connection, APasswordInBothTheUrlAndAFileIsRefused) {
    PgConnection conn;
    std::string error;
    EXPECT_FALSE(
        conn.Connect("postgresql://collector:x@127.0.0.1:1/dirir", Server().PasswordFile(), error));
    EXPECT_NE(error.find("both"), std::string::npos) << error;
    EXPECT_FALSE(conn.Connect("postgresql://u:Sec%72et@127.0.0.1:1/x?bogus=1", "", error));
    EXPECT_EQ(error.find("Secret"), std::string::npos) << error;
    EXPECT_EQ(error.find("Sec%72et"), std::string::npos) << error;
    EXPECT_NE(error.find("u:***@"), std::string::npos) << error;
}

// A connection dropped on the way is an error on the next statement, and the
// connection can be made again once the way is open.
TEST(Connection, ADroppedConnectionFailsAndReconnects) {
    test::PgServer& pg = Server();
    test::TcpProxy proxy(pg.Port());
    PgConnection conn;
    std::string error;
    ASSERT_TRUE(conn.Connect(pg.UrlVia(proxy.Port()), pg.PasswordFile(), error)) << error;
    EXPECT_EQ(Query(conn, "SELECT 1"), "1");
    proxy.Block(true);
    EXPECT_NE(Query(conn, "SELECT 1").rfind("error: ", 0), std::string::npos);
    EXPECT_FALSE(conn.Connected());
    EXPECT_FALSE(conn.Connect(pg.UrlVia(proxy.Port()), pg.PasswordFile(), error));
    proxy.Block(false);
    ASSERT_TRUE(conn.Connect(pg.UrlVia(proxy.Port()), pg.PasswordFile(), error)) << error;
    EXPECT_EQ(Query(conn, "SELECT 1"), "1");
}

TEST(Connection, ReconnectsAfterTheServerRestarts) {
    test::PgServer& pg = Server();
    PgConnection conn;
    std::string error;
    ASSERT_TRUE(conn.Connect(pg.Url(), pg.PasswordFile(), error)) << error;
    pg.Halt();
    EXPECT_NE(Query(conn, "SELECT 1").rfind("error: ", 0), std::string::npos);
    EXPECT_FALSE(conn.Connect(pg.Url(), pg.PasswordFile(), error));
    pg.Resume();
    ASSERT_TRUE(conn.Connect(pg.Url(), pg.PasswordFile(), error)) << error;
    EXPECT_EQ(Query(conn, "SELECT 1"), "1");
}

}  // namespace
}  // namespace dirir::collect
