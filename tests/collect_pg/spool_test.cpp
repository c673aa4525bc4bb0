// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The local spool: batches kept in order on disk while the PostgreSQL store is
// away, replayed when it is back, nothing lost and nothing stored twice.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "collect_pg/pg_fixture.h"
#include "spool.h"
#include "spool_codec.h"
#include "spool_store.h"

namespace dirir::collect {
namespace {

using test::PgStoreTest;

// Messages 1..count of terminal 1 on line "dock", one batch.
Batch Messages(const std::string& collector, int64_t first, int count) {
    Batch batch;
    for (int64_t seq = first; seq < first + count; ++seq)
        batch.messages.push_back({{collector, "dock", seq},
                                  1,
                                  1767366245000 + seq,
                                  "m" + std::to_string(seq),
                                  "m" + std::to_string(seq)});
    return batch;
}

Batch Everything() {
    Batch batch = Messages("site-a", 7, 2);
    batch.events.push_back({{"site-a", "", 3}, 5, 4, "store_failed", "why"});
    batch.files.push_back(
        {{"site-a", "dock", 9}, 2, "in", 5, "/p", 10, "ab", 1, 2, -3, "no", {"/p.csv", "/p.dbf"}});
    batch.stats.push_back({{"site-a", "dock", 10}, 6, 2, 10, 9, 1, 2, 3, 4, 5});
    return batch;
}

class TempDir {
  public:
    TempDir() {
        char pattern[] = "/tmp/dirir-spool-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~TempDir() { std::system(("rm -rf " + path_).c_str()); }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

TEST(SpoolCodec, ABatchComesBackAsItWent) {
    const Batch batch = Everything();
    Batch back;
    ASSERT_TRUE(DecodeBatch(EncodeBatch(batch), back));
    EXPECT_EQ(EncodeBatch(back), EncodeBatch(batch));
    ASSERT_EQ(back.files.size(), 1u);
    EXPECT_EQ(back.files[0].converted, batch.files[0].converted);
    EXPECT_EQ(back.events[0].terminal, 4);
    EXPECT_EQ(back.stats[0].bytes_received, 5);
}

TEST(SpoolCodec, DamagedBytesAreRefused) {
    const std::string bytes = EncodeBatch(Everything());
    Batch back;
    for (size_t cut : {size_t{0}, size_t{1}, size_t{9}, bytes.size() / 2, bytes.size() - 1})
        EXPECT_FALSE(DecodeBatch(bytes.substr(0, cut), back)) << cut;
    EXPECT_FALSE(DecodeBatch(bytes + "x", back));
    std::string other = bytes;
    other[0] = 2;  // a format this version does not know
    EXPECT_FALSE(DecodeBatch(other, back));
    std::string huge = bytes;
    huge[1] = '\xFF';  // a count far past the end
    EXPECT_FALSE(DecodeBatch(huge, back));
}

TEST(SpoolFile, KeepsBatchesInOrderAcrossARestart) {
    TempDir dir;
    std::string error;
    {
        Spool spool;
        ASSERT_TRUE(spool.Open(dir.File("s.db"), error)) << error;
        for (int b = 0; b < 3; ++b)
            ASSERT_TRUE(spool.Append(Messages("site-a", 1 + 10 * b, 10), error)) << error;
        ASSERT_TRUE(spool.Note(Messages("site-a", 100, 1), error));
        Spool second;
        EXPECT_FALSE(second.Open(dir.File("s.db"), error));
        EXPECT_NE(error.find("another collector"), std::string::npos) << error;
    }
    Spool spool;
    ASSERT_TRUE(spool.Open(dir.File("s.db"), error)) << error;
    EXPECT_EQ(spool.Rows(), 30);
    Batch oldest;
    int64_t last = 0;
    ASSERT_TRUE(spool.Oldest(15, oldest, last, error));
    ASSERT_EQ(oldest.messages.size(), 10u);  // whole batches only
    EXPECT_EQ(oldest.messages.front().key.seq, 1);
    ASSERT_TRUE(spool.Remove(last, error));
    ASSERT_TRUE(spool.Oldest(1000, oldest, last, error));
    ASSERT_EQ(oldest.messages.size(), 20u);
    EXPECT_EQ(oldest.messages.front().key.seq, 11);
    EXPECT_EQ(oldest.messages.back().key.seq, 30);
    int64_t seq = 0;
    EXPECT_TRUE(spool.HighWater("site-a", "dock", seq));
    EXPECT_EQ(seq, 100);
    EXPECT_FALSE(spool.HighWater("site-a", "yard", seq));
}

// The spool's news, as the collector hears it.
struct Heard {
    std::mutex lock;
    std::vector<std::string> events;
    int64_t rows = 0;
    std::function<void(const SpoolNews&)> Listener() {
        return [this](const SpoolNews& news) {
            std::lock_guard<std::mutex> hold(lock);
            if (!news.event.empty()) events.push_back(news.event);
            rows = news.spool_rows;
        };
    }
    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> hold(lock);
        return events;
    }
    int64_t Rows() {
        std::lock_guard<std::mutex> hold(lock);
        return rows;
    }
};

class SpooledStoreTest : public PgStoreTest {
  protected:
    std::unique_ptr<Store> OpenSpooled(const std::string& collector = "site-a") {
        StoreOptions options = Options(collector);
        options.spool = dir_.File(collector + ".spool.db");
        options.on_spool = heard_.Listener();
        StoreError error;
        auto store = OpenStore(options, error);
        EXPECT_NE(store, nullptr) << error.sentence;
        return store;
    }
    // The seqs of line dock's messages in id order, as the database holds them.
    std::string StoredSeqs() {
        auto conn = Connect();
        return Value(*conn, "SELECT string_agg(seq::text, ',' ORDER BY id) FROM messages");
    }
    static std::string Range(int first, int last) {
        std::string text;
        for (int i = first; i <= last; ++i) text += (text.empty() ? "" : ",") + std::to_string(i);
        return text;
    }
    // Waits (the replay runs on its own thread) until the spool is empty.
    bool Drained(Store& store) {
        for (int i = 0; i < 100; ++i) {
            if (heard_.Rows() == 0 && !heard_.Events().empty() &&
                heard_.Events().back() == "store_back")
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        (void)store;
        return false;
    }

    TempDir dir_;
    Heard heard_;
};

TEST_F(SpooledStoreTest, BatchesWaitWhileTheStoreIsAwayAndGoInOrderWhenItIsBack) {
    auto store = OpenSpooled();
    ASSERT_NE(store, nullptr);
    StoreError error;
    ASSERT_TRUE(store->Write(Messages("site-a", 1, 5), error));
    Pg().Halt();
    for (int b = 0; b < 4; ++b)
        ASSERT_TRUE(store->Write(Messages("site-a", 6 + 5 * b, 5), error)) << error.sentence;
    EXPECT_EQ(heard_.Rows(), 20);
    EXPECT_EQ(heard_.Events(), std::vector<std::string>{"store_failed"});
    Pg().Resume();
    // Written while the replay may still run: they queue behind it.
    ASSERT_TRUE(store->Write(Messages("site-a", 26, 5), error));
    ASSERT_TRUE(Drained(*store));
    ASSERT_TRUE(store->Write(Messages("site-a", 31, 5), error));
    EXPECT_EQ(StoredSeqs(), Range(1, 35));
    EXPECT_EQ(heard_.Events(), (std::vector<std::string>{"store_failed", "store_back"}));
}

// A collector that starts while its server is away collects into the spool;
// the schema is made when the server comes.
TEST_F(SpooledStoreTest, ACollectorStartsWhileItsServerIsAway) {
    Pg().Halt();
    auto store = OpenSpooled();
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(heard_.Events(), std::vector<std::string>{"store_failed"});
    StoreError error;
    int64_t seq = 0;
    EXPECT_FALSE(store->LastSequence("site-a", "dock", seq, error));  // nothing known anywhere
    ASSERT_TRUE(store->Write(Messages("site-a", 1, 3), error)) << error.sentence;
    ASSERT_TRUE(store->LastSequence("site-a", "dock", seq, error));
    EXPECT_EQ(seq, 3 + kUnsyncedSequenceMargin);
    Pg().Resume();
    ASSERT_TRUE(Drained(*store));
    EXPECT_EQ(StoredSeqs(), Range(1, 3));
    ASSERT_TRUE(store->LastSequence("site-a", "dock", seq, error));
    EXPECT_EQ(seq, 3);
}

// Killed between a replayed commit and the spool's own: the next start sends
// those batches again and the store keeps one copy of each row.
TEST_F(SpooledStoreTest, AReplayCutShortIsFinishedWithoutDoubles) {
    {
        std::string error;
        Spool spool;
        ASSERT_TRUE(spool.Open(dir_.File("site-a.spool.db"), error));
        for (int b = 0; b < 4; ++b)
            ASSERT_TRUE(spool.Append(Messages("site-a", 1 + 10 * b, 10), error));
    }
    {
        auto plain = Open("site-a");
        ASSERT_NE(plain, nullptr);
        StoreError error;
        ASSERT_TRUE(
            plain->Write(Messages("site-a", 1, 20), error));  // what the cut replay committed
    }
    auto store = OpenSpooled();
    ASSERT_NE(store, nullptr);
    for (int i = 0; i < 100 && StoredSeqs() != Range(1, 40); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(StoredSeqs(), Range(1, 40));
    for (int i = 0; i < 100 && heard_.Rows() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(heard_.Rows(), 0);
}

TEST_F(SpooledStoreTest, ASpoolThatCannotBeMadeIsASentence) {
    StoreOptions options = Options("site-a");
    options.spool = dir_.File("no/such/folder/spool.db");
    StoreError error;
    EXPECT_EQ(OpenStore(options, error), nullptr);
    EXPECT_NE(error.sentence.find("spool " + options.spool), std::string::npos) << error.sentence;
}

}  // namespace
}  // namespace dirir::collect
