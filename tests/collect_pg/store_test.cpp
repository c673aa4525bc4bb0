// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The PostgreSQL store behind the collector's store interface: its schema and
// types, idempotent batches, the name lock, NOTIFY, the outbox claimed once.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "collect_pg/pg_fixture.h"
#include "schema.h"
#include "store_postgres_arrays.h"

namespace dirir::collect {
namespace {

using test::PgStoreTest;

Batch OneOfEach(const std::string& collector, int64_t seq) {
    Batch batch;
    batch.messages.push_back({{collector, "dock", seq},
                              2,
                              1767366245123,
                              std::string("A\x80\0B\xFF", 5),
                              "A\xE2\x82\xAC B"});
    batch.events.push_back(
        {{collector, "dock", seq + 1}, 1767366245000, 0, "line_opened", "/dev/x"});
    batch.files.push_back({{collector, "dock", seq + 2},
                           2,
                           "in",
                           5,
                           "/f/5.dat",
                           100,
                           "ab",
                           1767366245001,
                           1767366245999,
                           0,
                           "",
                           {"/f/5.dat.csv", "/f/5.dat.dbf"}});
    batch.stats.push_back({{collector, "dock", seq + 3}, 1767366245000, 2, 10, 9, 1, 0, 0, 5, 50});
    return batch;
}

TEST_F(PgStoreTest, CreatesTheSchemaWithTypesThatFit) {
    auto store = Open("site-a");
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->Kind(), "postgresql");
    EXPECT_EQ(store->SchemaVersion(), CurrentSchemaVersion());
    auto conn = Connect();
    const std::string types =
        "SELECT string_agg(column_name || ' ' || data_type || ' ' || is_identity, ', ' ORDER BY "
        "column_name) "
        "FROM information_schema.columns WHERE table_name = 'messages'";
    EXPECT_EQ(Value(*conn, types),
              "body bytea NO, collector text NO, id bigint YES, line text NO, received_at "
              "timestamp with time "
              "zone NO, seq bigint NO, terminal bigint NO, text text NO");
    // A second start finds the schema current and changes nothing.
    store.reset();
    EXPECT_NE(Open("site-a"), nullptr);
    EXPECT_EQ(Value(*conn, "SELECT count(*) FROM schema_version"), "1");
}

TEST_F(PgStoreTest, ABatchWrittenTwiceIsStoredOnce) {
    auto store = Open("site-a");
    ASSERT_NE(store, nullptr);
    StoreError error;
    ASSERT_TRUE(store->Write(OneOfEach("site-a", 1), error)) << error.sentence;
    ASSERT_TRUE(store->Write(OneOfEach("site-a", 1), error)) << error.sentence;  // a replay
    std::vector<StoredMessage> messages;
    ASSERT_TRUE(store->Messages({}, messages, error)) << error.sentence;
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].row.body, std::string("A\x80\0B\xFF", 5));
    EXPECT_EQ(messages[0].row.text, "A\xE2\x82\xAC B");
    EXPECT_EQ(messages[0].row.received_at, 1767366245123);
    EXPECT_EQ(messages[0].row.key.collector, "site-a");
    EXPECT_EQ(messages[0].row.key.seq, 1);
    std::vector<StoredEvent> events;
    ASSERT_TRUE(store->Events({}, events, error));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].row.terminal, 0);
    EXPECT_EQ(events[0].row.kind, "line_opened");
    std::vector<StoredFile> files;
    ASSERT_TRUE(store->Files({}, files, error));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].row.converted, (std::vector<std::string>{"/f/5.dat.csv", "/f/5.dat.dbf"}));
    EXPECT_EQ(files[0].row.ended_at, 1767366245999);
    StoredFile one;
    EXPECT_TRUE(store->File(files[0].id, one, error));
    EXPECT_FALSE(store->File(files[0].id + 1000, one, error));
    EXPECT_EQ(error.sentence, "");
    auto conn = Connect();
    EXPECT_EQ(Value(*conn, "SELECT count(*) FROM terminal_stats"), "1");
    EXPECT_EQ(Value(*conn, "SELECT terminal IS NULL FROM events"), "t");
    int64_t seq = 0;
    ASSERT_TRUE(store->LastSequence("site-a", "dock", seq, error));
    EXPECT_EQ(seq, 4);
    ASSERT_TRUE(store->LastSequence("site-b", "dock", seq, error));
    EXPECT_EQ(seq, 0);
}

// Text the server cannot hold (NUL, broken UTF-8) must not make a batch
// unstorable: it is mended, and the exact bytes are in body.
TEST_F(PgStoreTest, TextTheServerCannotHoldIsMended) {
    auto store = Open("site-a");
    ASSERT_NE(store, nullptr);
    Batch batch;
    batch.messages.push_back(
        {{"site-a", "dock", 1}, 2, 1, std::string("\0\xC3", 2), std::string("a\0b\xC3", 4)});
    batch.events.push_back({{"site-a", "", 1}, 1, 0, "line_failed", "bad \xFF byte"});
    StoreError error;
    ASSERT_TRUE(store->Write(batch, error)) << error.sentence;
    std::vector<StoredMessage> messages;
    ASSERT_TRUE(store->Messages({}, messages, error));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].row.body, std::string("\0\xC3", 2));
    EXPECT_EQ(messages[0].row.text,
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
    EXPECT_EQ(PgText("\xE2\x82"), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(PgText("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a surrogate
    EXPECT_EQ(PgText("\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80");
}

TEST_F(PgStoreTest, OneCollectorOfEachName) {
    auto first = Open("site-a");
    ASSERT_NE(first, nullptr);
    StoreError error;
    EXPECT_EQ(OpenStore(Options("site-a"), error), nullptr);
    EXPECT_NE(error.sentence.find("another collector named site-a"), std::string::npos)
        << error.sentence;
    EXPECT_EQ(error.sentence.find(Pg().Password()), std::string::npos);
    EXPECT_NE(Open("site-b"), nullptr);
    EXPECT_NE(Open("site-a", false), nullptr);  // `dirir collect send` beside the collector
    first.reset();
    EXPECT_NE(Open("site-a"), nullptr);
}

TEST_F(PgStoreTest, ListenersHearOfEachCommitWithMessages) {
    auto store = Open("site-a");
    ASSERT_NE(store, nullptr);
    auto listener = Connect();
    ASSERT_EQ(Value(*listener, "LISTEN dirir_messages"), "");
    StoreError error;
    Batch events_only;
    events_only.events.push_back({{"site-a", "", 1}, 1, 0, "line_opened", ""});
    ASSERT_TRUE(store->Write(events_only, error));
    ASSERT_TRUE(store->Write(OneOfEach("site-a", 1), error)) << error.sentence;
    std::vector<std::string> heard;
    for (int i = 0; i < 100 && heard.empty(); ++i) {
        PQconsumeInput(listener->Handle());
        while (PGnotify* n = PQnotifies(listener->Handle())) {
            heard.push_back(std::string(n->relname) + ":" + n->extra);
            PQfreemem(n);
        }
        if (heard.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(heard, std::vector<std::string>{"dirir_messages:site-a"});
}

// Another program inserts rows while two collectors claim theirs: each row
// goes to its own collector, once, in id order.
TEST_F(PgStoreTest, TheOutboxIsClaimedOnceWhileRowsArrive) {
    auto a = Open("site-a");
    auto b = Open("site-b");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    constexpr int kRows = 300;
    std::atomic<bool> inserted{false};
    std::thread program([&] {
        auto conn = Connect();
        std::string error;
        for (int i = 0; i < kRows; ++i)
            EXPECT_TRUE(conn->Exec(
                "INSERT INTO outbox (collector, line, terminal, text) VALUES ($1, 'dock', 1, $2)",
                {PgParam::Text(i % 3 == 0 ? "site-b" : "site-a"), PgParam::Text(std::to_string(i))},
                error))
                << error;
        inserted = true;
    });
    std::vector<int64_t> claimed[2];
    std::set<std::string> texts[2];
    StoreError error;
    for (bool last = false; !last;) {
        last = inserted;
        Store* stores[2] = {a.get(), b.get()};
        for (int s = 0; s < 2; ++s) {
            std::vector<OutboxRow> rows;
            ASSERT_TRUE(
                stores[s]->ClaimOutbox(s == 0 ? "site-a" : "site-b", "dock", 7, rows, error))
                << error.sentence;
            for (const OutboxRow& row : rows) {
                EXPECT_EQ(row.collector, s == 0 ? "site-a" : "site-b");
                ASSERT_TRUE(row.text.has_value());
                EXPECT_FALSE(row.body.has_value());
                EXPECT_TRUE(claimed[s].empty() || claimed[s].back() < row.id);
                claimed[s].push_back(row.id);
                texts[s].insert(*row.text);
                EXPECT_TRUE(stores[s]->FinishOutbox(row.id, 1767366245000, 0, "sent", error));
            }
            if (last && !rows.empty()) last = false;
        }
    }
    program.join();
    EXPECT_EQ(claimed[0].size() + claimed[1].size(), static_cast<size_t>(kRows));
    EXPECT_EQ(texts[0].size(), claimed[0].size());
    EXPECT_EQ(claimed[1].size(), static_cast<size_t>(kRows / 3));
    auto conn = Connect();
    EXPECT_EQ(
        Value(*conn, "SELECT count(*) FROM outbox WHERE sent_at IS NULL OR claimed_at IS NULL"),
        "0");
}

TEST_F(PgStoreTest, ClaimsLeftBehindAndRowsOfUnknownLinesAreFound) {
    auto store = Open("site-a");
    ASSERT_NE(store, nullptr);
    StoreError error;
    int64_t id = 0;
    OutboxRow row;
    row.collector = "site-a";
    row.terminal = 3;
    for (const char* line : {"dock", "gone"}) {
        row.line = line;
        row.body = std::string("\x01\x00\xFF", 3);
        ASSERT_TRUE(store->InsertOutbox(row, id, error)) << error.sentence;
    }
    std::vector<OutboxRow> rows;
    ASSERT_TRUE(store->ClaimOutboxOrphans("site-a", {"dock", "yard"}, 10, rows, error))
        << error.sentence;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].line, "gone");
    EXPECT_EQ(rows[0].body, std::string("\x01\x00\xFF", 3));
    EXPECT_GT(rows[0].queued_at, 1767366245000);
    ASSERT_TRUE(store->ClaimOutbox("site-a", "dock", 10, rows, error));
    ASSERT_EQ(rows.size(), 1u);
    // The collector stopped between claim and send: the row is sent after the restart.
    ASSERT_TRUE(store->ReleaseOutboxClaims("site-a", error));
    ASSERT_TRUE(store->ClaimOutbox("site-a", "dock", 10, rows, error));
    EXPECT_EQ(rows.size(), 1u);
    ASSERT_TRUE(store->FinishOutbox(rows[0].id, 0, -105, "not open", error));
    auto conn = Connect();
    EXPECT_EQ(
        Value(*conn, "SELECT sent_at IS NULL AND result = -105 FROM outbox WHERE line = 'dock'"),
        "t");
}

TEST_F(PgStoreTest, AStoreThatWentAwayIsWrittenAgainWhenItIsBack) {
    auto store = Open("site-a");
    ASSERT_NE(store, nullptr);
    StoreError error;
    ASSERT_TRUE(store->Write(OneOfEach("site-a", 1), error));
    Pg().Halt();
    EXPECT_FALSE(store->Write(OneOfEach("site-a", 5), error));
    EXPECT_NE(error.sentence.find(Pg().Dir().empty() ? "" : "127.0.0.1"), std::string::npos)
        << error.sentence;
    EXPECT_EQ(error.sentence.find(Pg().Password()), std::string::npos);
    Pg().Resume();
    bool written = false;
    for (int i = 0; i < 50 && !written; ++i) {
        written = store->Write(OneOfEach("site-a", 5), error);
        if (!written) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(written) << error.sentence;
    std::vector<StoredMessage> messages;
    ASSERT_TRUE(store->Messages({}, messages, error)) << error.sentence;
    EXPECT_EQ(messages.size(), 2u);
}

TEST_F(PgStoreTest, ANewerSchemaIsRefused) {
    ASSERT_NE(Open("site-a"), nullptr);
    auto conn = Connect();
    ASSERT_EQ(Value(*conn, "UPDATE schema_version SET version = 99"), "");
    StoreError error;
    EXPECT_EQ(OpenStore(Options("site-a"), error), nullptr);
    EXPECT_NE(error.sentence.find("newer"), std::string::npos) << error.sentence;
}

TEST_F(PgStoreTest, AServerThatIsNotThereIsASentence) {
    StoreOptions options = Options("site-a");
    options.url = "postgresql://collector:Hunter2@127.0.0.1:1/dirir";
    options.password_file.clear();
    StoreError error;
    EXPECT_EQ(OpenStore(options, error), nullptr);
    EXPECT_NE(error.sentence.find("127.0.0.1:1/dirir"), std::string::npos) << error.sentence;
    EXPECT_EQ(error.sentence.find("Hunter2"), std::string::npos) << error.sentence;
}

}  // namespace
}  // namespace dirir::collect
