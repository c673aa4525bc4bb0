// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The collector's end-to-end table on PostgreSQL: the same cases as on
// SQLite, each on a fresh database of a server this test program starts. A
// store that takes no writes is the server stopped.
#include <cctype>

#include "collect/e2e_fixture.h"
#include "collect_pg/pg_fixture.h"

namespace dirir::collect::test {
namespace {

class PostgresUnderTest final : public StoreUnderTest {
  public:
    explicit PostgresUnderTest(const std::string& folder) {
        std::string name = "e2e_";
        for (char c : folder.substr(folder.rfind('/') + 1))
            if (std::isalnum(static_cast<unsigned char>(c)))
                name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        dirir::test::PgServer& pg = dirir::test::SharedPgServer();
        url_ = pg.CreateDatabase(name);
        // The cases write the URL alone into the configuration.
        url_.replace(url_.find("collector@"), 10, "collector:" + pg.Password() + "@");
    }
    ~PostgresUnderTest() override { AllowWrites(); }
    std::string Url() const override { return url_; }
    void BlockWrites() override {
        dirir::test::SharedPgServer().Halt();
        halted_ = true;
    }
    void AllowWrites() override {
        if (halted_) dirir::test::SharedPgServer().Resume();
        halted_ = false;
    }

  private:
    std::string url_;
    bool halted_ = false;
};

StoreKind postgres_kind("postgresql", [](const std::string& folder) {
    return std::make_unique<PostgresUnderTest>(folder);
});

INSTANTIATE_TEST_SUITE_P(Postgres, CollectEndToEnd, testing::Values("postgresql"),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return info.param;
                         });

}  // namespace
}  // namespace dirir::collect::test
