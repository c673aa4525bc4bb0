// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "e2e_fixture.h"

#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace dirir::collect::test {

// Builds and tears down the surroundings of an end-to-end case: a temporary folder, a store chosen
// by the test parameter, a simulated network and a collector in this process. StoreKind objects
// fill this map during static initialisation; being a local static, it exists on first use
// whatever order the source files initialise in. SetUp looks the maker up. Network() must run
// before LineToml(), which writes its port and terminal count into the text that StartCollector()
// parses. Checks then read the store through a separate connection, usually inside Eventually().
std::map<std::string, StoreMaker>& StoreMakers() {
    static std::map<std::string, StoreMaker> makers;
    return makers;
}

namespace {

// SQLite: a second connection holding the write lock makes every write wait
// out its busy time and fail, as a store that takes no writes.
class SqliteUnderTest final : public StoreUnderTest {
  public:
    explicit SqliteUnderTest(const std::string& folder) : path_(folder + "/collect.db") {}
    // Ends a block left behind by a case that failed before its own AllowWrites().
    ~SqliteUnderTest() override { AllowWrites(); }
    std::string Url() const override { return "sqlite:" + path_; }
    void BlockWrites() override {
        ASSERT_EQ(sqlite3_open(path_.c_str(), &blocker_), SQLITE_OK);
        // EXCLUSIVE takes the lock at once; a plain BEGIN would wait for the first statement and
        // block nothing yet.
        ASSERT_EQ(sqlite3_exec(blocker_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    void AllowWrites() override {
        // Makes a second call harmless, which the destructor relies on.
        if (blocker_ == nullptr) return;
        sqlite3_exec(blocker_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(blocker_);
        blocker_ = nullptr;
    }

  private:
    std::string path_;
    sqlite3* blocker_ = nullptr;
};

StoreKind sqlite_kind("sqlite", [](const std::string& folder) {
    return std::make_unique<SqliteUnderTest>(folder);
});

}  // namespace

void CollectEndToEnd::SetUp() {
    // mkdtemp writes the chosen name over the Xs, so this has to be a writable array, not a
    // pointer to a literal.
    char pattern[] = "/tmp/dirir-collect-e2e-XXXXXX";
    folder_ = mkdtemp(pattern);
    auto maker = StoreMakers().find(GetParam());
    // A fatal failure here skips the test body, yet TearDown still runs, so it has to cope with
    // null members.
    ASSERT_NE(maker, StoreMakers().end()) << "no store kind " << GetParam();
    store_ = maker->second(folder_);
}

void CollectEndToEnd::TearDown() {
    // The collector stops while its network and store still exist; the connections close before
    // the folder is deleted.
    StopCollector();
    reader_.reset();
    StopNetwork();
    store_.reset();
    std::filesystem::remove_all(folder_);
}

sim::TerminalNetwork& CollectEndToEnd::Network(int count) {
    network_count_ = count;
    network_ = std::make_unique<sim::TerminalNetwork>(count);
    // The port is 0 at first, which lets the system pick one. The number is kept so that a
    // restarted network can be found at the same address.
    EXPECT_TRUE(network_->StartTcp(network_port_));
    network_port_ = network_->TcpPort();
    return *network_;
}

void CollectEndToEnd::StopNetwork() {
    if (network_) network_->Stop();
    network_.reset();
}

// Tries for about 5 seconds (100 times 50 ms) with a new network object each time. Queued answers
// and references from the earlier Network() call do not survive; use network_ afterwards.
void CollectEndToEnd::RestartNetwork() {
    StopNetwork();
    // The port may linger a moment after the listener closed.
    for (int i = 0; i < 100 && !network_; ++i) {
        auto network = std::make_unique<sim::TerminalNetwork>(network_count_);
        if (network->StartTcp(network_port_))
            network_ = std::move(network);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(network_) << "port " << network_port_ << " did not come free";
}

// For two terminals the list reads [1, 2]. The extra text comes last, so it may begin with more
// keys of the line, but keys placed after a [[line.job]] header belong to that job.
std::string CollectEndToEnd::LineToml(const std::string& name, const std::string& extra) const {
    return "[[line]]\nname = \"" + name + "\"\ntcp = \"127.0.0.1:" + std::to_string(network_port_) +
           "\"\nterminals = [" +
           [&] {
               std::string list;
               for (int a = 1; a <= network_count_; ++a)
                   list += (a == 1 ? "" : ", ") + std::to_string(a);
               return list;
           }() +
           "]\ntimeout_ms = 100\n" + extra;
}

void CollectEndToEnd::StartCollector(const std::string& lines_toml) {
    const std::string text = "collector = \"e2e\"\n[store]\nurl = \"" + store_->Url() +
                             "\"\n[web]\nlisten = \"\"\n" + lines_toml;
    const std::string path = folder_ + "/collect.toml";
    Config config;
    std::vector<ConfigError> errors;
    ASSERT_TRUE(ParseConfig(text, path, config, errors)) << errors.front().Text() << "\n" << text;
    collector_ = std::make_unique<Collector>(std::move(config));
    std::string error;
    ASSERT_TRUE(collector_->Start(error)) << error;
}

void CollectEndToEnd::StopCollector() {
    if (collector_) {
        // TearDown comes through here too, so each case that started a collector also checks that
        // it stopped with 0.
        EXPECT_EQ(collector_->Stop(), 0u);
    }
    collector_.reset();
}

Store& CollectEndToEnd::Reader() {
    // Opened on first use and kept. Without the exclusive claim it can sit beside a collector that
    // holds the store.
    if (!reader_) {
        StoreOptions options;
        options.url = store_->Url();
        options.exclusive = false;
        StoreError error;
        reader_ = OpenStore(options, error);
        EXPECT_NE(reader_, nullptr) << error.sentence;
    }
    return *reader_;
}

std::vector<StoredMessage> CollectEndToEnd::Messages() {
    std::vector<StoredMessage> rows;
    MessageQuery query;
    query.limit = 100000;
    StoreError error;
    // A failed read is not reported here; cases poll through Eventually() and simply ask again.
    Reader().Messages(query, rows, error);
    return rows;
}

std::vector<StoredEvent> CollectEndToEnd::Events(const std::string& kind) {
    std::vector<StoredEvent> rows, wanted;
    PageQuery query;
    query.limit = 100000;
    StoreError error;
    Reader().Events(query, rows, error);
    for (StoredEvent& e : rows)
        if (kind.empty() || e.row.kind == kind) wanted.push_back(std::move(e));
    return wanted;
}

std::vector<StoredFile> CollectEndToEnd::Files() {
    std::vector<StoredFile> rows;
    PageQuery query;
    query.limit = 1000;
    StoreError error;
    Reader().Files(query, rows, error);
    return rows;
}

bool CollectEndToEnd::Eventually(const std::function<bool()>& pred, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // One last look, so a condition that came true during the final sleep still counts.
    return pred();
}

}  // namespace dirir::collect::test
