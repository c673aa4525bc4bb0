// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The SQLite store: idempotent batches, the outbox claimed once, one collector
// per file, the schema generated for both dialects from one description.
#include "store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>

#include "cp1252.h"
#include "schema.h"

namespace dirir::collect {
namespace {

// Tests the store through its own interface on a real SQLite file, then the schema generator and
// the time and text conversions as plain functions. TempFolder gives each test an empty folder and
// deletes it with its contents; tests declare it before their stores, so the stores close first.
// Open() with exclusive set plays the collector, and without it another program on the same file.
// OneOfEach() supplies a batch with one row per table.
class TempFolder {
  public:
    TempFolder() {
        char pattern[] = "/tmp/dirir-collect-test-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    std::string Path(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

std::unique_ptr<Store> Open(const std::string& path, bool exclusive, StoreError& error) {
    StoreOptions options;
    options.url = "sqlite:" + path;
    options.collector = "test";
    options.exclusive = exclusive;
    return OpenStore(options, error);
}

// Uses four sequence numbers, seq to seq + 3, one per table. Calling it again with the same seq
// gives rows with identical keys, which is what the replay test needs.
Batch OneOfEach(int64_t seq) {
    Batch batch;
    // The explicit length keeps the zero byte: without it the string would end after two bytes. So
    // the test shows that bodies are handled as bytes, not as C strings.
    batch.messages.push_back({{"test", "dock", seq},
                              2,
                              1767366245123,
                              std::string("A\x80\0B", 4),
                              Cp1252ToUtf8(std::string("A\x80\0B", 4))});
    batch.events.push_back({{"test", "dock", seq + 1}, 1767366245000, 0, "line_opened", "/dev/x"});
    batch.files.push_back({{"test", "dock", seq + 2},
                           2,
                           "in",
                           5,
                           "/f/5.dat",
                           100,
                           "ab",
                           1,
                           2,
                           0,
                           "",
                           {"/f/5.dat.csv", "/f/5.dat.dbf"}});
    batch.stats.push_back({{"test", "dock", seq + 3}, 1767366245000, 2, 10, 9, 1, 0, 0, 5, 50});
    return batch;
}

TEST(CollectStore, BatchWrittenTwiceIsStoredOnce) {
    TempFolder folder;
    StoreError error;
    auto store = Open(folder.Path("c.db"), true, error);
    ASSERT_NE(store, nullptr) << error.sentence;
    EXPECT_EQ(store->SchemaVersion(), CurrentSchemaVersion());
    ASSERT_TRUE(store->Write(OneOfEach(1), error)) << error.sentence;
    // The second write must succeed, not fail on the unique key. A collector unsure whether a
    // batch arrived can then simply write it again.
    ASSERT_TRUE(store->Write(OneOfEach(1), error)) << error.sentence;  // a replay
    std::vector<StoredMessage> messages;
    ASSERT_TRUE(store->Messages({}, messages, error));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].row.body, std::string("A\x80\0B", 4));
    // Byte 80 becomes the three bytes E2 82 AC, so 4 bytes grow to 6, and the zero byte survives
    // in the text column too.
    EXPECT_EQ(messages[0].row.text, std::string("A\xE2\x82\xAC\0B", 6));
    EXPECT_EQ(messages[0].row.received_at, 1767366245123);
    std::vector<StoredEvent> events;
    ASSERT_TRUE(store->Events({}, events, error));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].row.kind, "line_opened");
    std::vector<StoredFile> files;
    ASSERT_TRUE(store->Files({}, files, error));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].row.converted, (std::vector<std::string>{"/f/5.dat.csv", "/f/5.dat.dbf"}));
    StoredFile file;
    EXPECT_TRUE(store->File(files[0].id, file, error));
    // False with an empty sentence means "no such row", while a real failure would bring a
    // sentence. Callers need both to tell the cases apart.
    EXPECT_FALSE(store->File(files[0].id + 1, file, error));
    EXPECT_EQ(error.sentence, "");
    int64_t seq = 0;
    ASSERT_TRUE(store->LastSequence("test", "dock", seq, error));
    // The highest number over all four tables: message 1, event 2, file 3, statistics 4. Looking
    // at messages alone would give 1, and numbers already used would be handed out again.
    EXPECT_EQ(seq, 4);
    ASSERT_TRUE(store->LastSequence("test", "gate", seq, error));
    // A line without rows is no error; it answers 0, so numbering there can start at 1.
    EXPECT_EQ(seq, 0);
}

TEST(CollectStore, MessagesPageByIdWithFilters) {
    TempFolder folder;
    StoreError error;
    auto store = Open(folder.Path("c.db"), true, error);
    ASSERT_NE(store, nullptr) << error.sentence;
    // Sequence 1 to 10: odd numbers go to line "odd", even ones to "even", and the terminal is i %
    // 3 + 1.
    Batch batch;
    for (int i = 1; i <= 10; ++i)
        batch.messages.push_back({{"test", i % 2 ? "odd" : "even", i}, i % 3 + 1, 0, "m", "m"});
    ASSERT_TRUE(store->Write(batch, error));
    std::vector<StoredMessage> rows;
    MessageQuery query;
    query.line = "odd";
    query.limit = 2;
    ASSERT_TRUE(store->Messages(query, rows, error));
    ASSERT_EQ(rows.size(), 2u);
    // The first page of two holds sequences 1 and 3, since the filter applies before the limit.
    // Continuing after the last id seen gives 5 next, without repeating 3.
    EXPECT_EQ(rows[1].row.key.seq, 3);
    query.after_id = rows[1].id;
    rows.clear();
    ASSERT_TRUE(store->Messages(query, rows, error));
    EXPECT_EQ(rows[0].row.key.seq, 5);
    rows.clear();
    // Resets the line filter and after_id as well; leaving them would narrow the next query.
    query = {};
    query.newest_first = true;
    query.limit = 3;
    query.terminal = 1;  // seqs 3, 6, 9
    ASSERT_TRUE(store->Messages(query, rows, error));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].row.key.seq, 9);
}

TEST(CollectStore, OutboxRowIsClaimedOnce) {
    TempFolder folder;
    StoreError error;
    auto store = Open(folder.Path("c.db"), true, error);
    ASSERT_NE(store, nullptr) << error.sentence;
    auto other = Open(folder.Path("c.db"), false, error);  // another program beside it
    ASSERT_NE(other, nullptr) << error.sentence;
    int64_t first = 0, second = 0, foreign = 0, orphan = 0;
    ASSERT_TRUE(
        other->InsertOutbox({0, "test", "dock", 2, std::nullopt, "hello", 0}, first, error));
    ASSERT_TRUE(other->InsertOutbox(
        {0, "test", "dock", 3, std::string("\x01\x02"), std::nullopt, 0}, second, error));
    // Belongs to another collector, so no claim made as "test" may return it.
    ASSERT_TRUE(other->InsertOutbox({0, "else", "dock", 2, std::nullopt, "x", 0}, foreign, error));
    ASSERT_TRUE(
        other->InsertOutbox({0, "test", "nowhere", 2, std::nullopt, "x", 0}, orphan, error));
    std::vector<OutboxRow> rows;
    ASSERT_TRUE(store->ClaimOutbox("test", "dock", 10, rows, error)) << error.sentence;
    // Two of the four rows: the others belong to another collector or to a line other than "dock".
    // They come in insertion order, which keeps messages to a terminal in order.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, first);
    EXPECT_EQ(rows[0].text, "hello");
    EXPECT_FALSE(rows[0].body);
    EXPECT_EQ(rows[1].body, std::string("\x01\x02"));
    // Inserted with 0; the store fills in the time itself.
    EXPECT_GT(rows[0].queued_at, 0);
    ASSERT_TRUE(store->ClaimOutbox("test", "dock", 10, rows, error));
    // The first claim is recorded in the store, so a row is not handed out, and sent, twice.
    EXPECT_TRUE(rows.empty());
    // Orphans are this collector's rows for lines not in the given list. Without this call nobody
    // would claim them and their sender would get no answer.
    ASSERT_TRUE(store->ClaimOutboxOrphans("test", {"dock"}, 10, rows, error));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, orphan);
    // A claim that never got its result is sent again after a restart.
    ASSERT_TRUE(store->FinishOutbox(first, 1767366245000, 0, "sent", error));
    // Releases claims that have no result yet. The first row is finished and stays finished, so
    // claiming again gives the second alone; the orphan is released too but is not on "dock".
    ASSERT_TRUE(store->ReleaseOutboxClaims("test", error));
    ASSERT_TRUE(store->ClaimOutbox("test", "dock", 10, rows, error));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, second);
}

TEST(CollectStore, SecondCollectorOnTheFileIsRefused) {
    TempFolder folder;
    StoreError error;
    auto store = Open(folder.Path("c.db"), true, error);
    ASSERT_NE(store, nullptr) << error.sentence;
    EXPECT_EQ(Open(folder.Path("c.db"), true, error), nullptr);
    EXPECT_NE(error.sentence.find("another collector"), std::string::npos) << error.sentence;
    // The hold on the file lasts as long as the store object, so it must be gone before the next
    // opening can succeed.
    store.reset();
    EXPECT_NE(Open(folder.Path("c.db"), true, error), nullptr) << error.sentence;
}

TEST(CollectStore, UnopenableStoreIsASentence) {
    StoreError error;
    EXPECT_EQ(Open("/nonexistent-folder/c.db", true, error), nullptr);
    // The sentence names the path, so that a user can see which file is meant.
    EXPECT_NE(error.sentence.find("/nonexistent-folder/c.db"), std::string::npos);
    StoreOptions options;
    options.url = "mysql://x";
    EXPECT_EQ(OpenStore(options, error), nullptr);
    EXPECT_FALSE(error.sentence.empty());
}

TEST(CollectStore, NewerSchemaIsRefused) {
    TempFolder folder;
    StoreError error;
    // The returned store is a temporary: it creates the file with its schema and closes at the end
    // of this statement, leaving the file free for the direct edit below.
    ASSERT_NE(Open(folder.Path("c.db"), true, error), nullptr);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(folder.Path("c.db").c_str(), &db), SQLITE_OK);
    // Pretends that a later program has upgraded the file. Opening must refuse it, since this
    // program cannot know what that layout holds.
    ASSERT_EQ(sqlite3_exec(db, "UPDATE schema_version SET version = 99", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    EXPECT_EQ(Open(folder.Path("c.db"), true, error), nullptr);
    EXPECT_NE(error.sentence.find("newer"), std::string::npos) << error.sentence;
}

TEST(CollectSchema, BothDialectsComeFromOneDescription) {
    // Starting from version 0 gives the full set of statements for an empty database. Equal counts
    // mean that the same index names the same step in both dialects.
    const auto lite = MigrationStatements(Dialect::Sqlite, 0);
    const auto pg = MigrationStatements(Dialect::Postgres, 0);
    ASSERT_EQ(lite.size(), pg.size());
    // Index 1 is the messages table; a statement put in front of it would shift this.
    const std::string messages_pg = pg[1];
    EXPECT_NE(messages_pg.find("id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY"),
              std::string::npos);
    EXPECT_NE(messages_pg.find("body bytea NOT NULL"), std::string::npos);
    EXPECT_NE(messages_pg.find("received_at timestamptz NOT NULL"), std::string::npos);
    EXPECT_NE(lite[1].find("body BLOB NOT NULL"), std::string::npos);
    // The conflict target is the key that identifies a row, and DO NOTHING is what makes a
    // replayed batch harmless.
    EXPECT_EQ(
        InsertStatement(Dialect::Postgres, "events"),
        "INSERT INTO events (collector, line, seq, at, terminal, kind, detail) VALUES ($1, $2, "
        "$3, $4, $5, $6, $7) ON CONFLICT (collector, line, seq) DO NOTHING");
    // Every keyed table has its unique key.
    for (const char* name : {"messages", "events", "files", "terminal_stats"}) {
        const Table& table = SchemaTable(name);
        // The columns must match the conflict target of the insert: a database accepts ON CONFLICT
        // (collector, line, seq) just where a unique index covers those columns.
        EXPECT_TRUE(std::any_of(table.indexes.begin(), table.indexes.end(), [](const Index& index) {
            return index.unique &&
                   index.columns == std::vector<std::string>{"collector", "line", "seq"};
        })) << name;
    }
}

TEST(CollectTime, IsoTimeRoundTrips) {
    EXPECT_EQ(IsoTime(0), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(IsoTime(1767366245123), "2026-01-02T15:04:05.123Z");
    Millis at = 0;
    EXPECT_TRUE(ParseIsoTime("2026-01-02T15:04:05.123Z", at));
    EXPECT_EQ(at, 1767366245123);
    // A space instead of the T, with no milliseconds and no Z, is refused, not read as local time.
    EXPECT_FALSE(ParseIsoTime("2026-01-02 15:04:05", at));
}

TEST(CollectText, Windows1252BothWays) {
    EXPECT_EQ(Cp1252ToUtf8("caf\xE9 \x80"), "caf\xC3\xA9 \xE2\x82\xAC");
    std::string bytes;
    size_t bad = 0;
    EXPECT_TRUE(Utf8ToCp1252("caf\xC3\xA9 \xE2\x82\xAC", bytes, bad));
    EXPECT_EQ(bytes, "caf\xE9 \x80");
    EXPECT_FALSE(Utf8ToCp1252("ok \xE2\x98\x83", bytes, bad));  // a snowman
    // The third argument receives the byte offset of the first character that cannot be converted:
    // "ok " takes bytes 0 to 2, so the snowman starts at 3.
    EXPECT_EQ(bad, 3u);
    // C0 AF would decode to a plain "/", which UTF-8 allows in its one-byte form alone.
    EXPECT_FALSE(Utf8ToCp1252("\xC0\xAF", bytes, bad));    // overlong
    EXPECT_FALSE(Utf8ToCp1252("ab\xE2\x82", bytes, bad));  // cut short
    // Points at the start of the broken character, not at the end of the text: E2 82 are the first
    // two of three bytes, and E2 sits at offset 2.
    EXPECT_EQ(bad, 2u);
}

}  // namespace
}  // namespace dirir::collect
