// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "spool_store.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "spool.h"

namespace dirir::collect {
namespace {

// A replay step sends about this many rows in one transaction.
constexpr size_t kReplayRows = 5000;
// After a failed replay, the next try waits this long.
constexpr auto kRetryPause = std::chrono::milliseconds(1000);

// Puts a disk queue between the callers and a store that may fail. Write goes straight to the
// store while the spool is empty, otherwise it appends to the spool and wakes the replay thread,
// which moves the oldest batches to the store and then drops them. write_lock_ covers the spool,
// healthy_ and each store write, so a new batch cannot overtake a waiting one; wake_lock_ covers
// only the thread's two flags. Outbox calls and queries pass straight through. Open must succeed
// before the object is used.
class SpooledStore final : public Store {
  public:
    SpooledStore(std::unique_ptr<Store> store, bool store_ok, std::string why,
                 const StoreOptions& options)
        : store_(std::move(store)),
          on_spool_(options.on_spool),
          healthy_(store_ok),
          why_(std::move(why)) {}

    // The flag is set under wake_lock_ so the thread cannot miss it between testing and sleeping.
    // The join lets a replay step in progress finish before the members it uses are destroyed. If
    // Open failed there is no thread to join.
    ~SpooledStore() override {
        {
            std::lock_guard<std::mutex> hold(wake_lock_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (replayer_.joinable()) replayer_.join();
    }

    bool Open(const std::string& path, StoreError& error) {
        std::string sentence;
        if (!spool_.Open(path, sentence)) {
            error.sentence = sentence;
            return false;
        }
        // Told before the thread starts, so this is the first news the listener gets. A healthy
        // start sends an empty event, just to report rows left from an earlier run.
        Tell(healthy_ ? SpoolNews{"", "", spool_.Rows()}
                      : SpoolNews{"store_failed", why_, spool_.Rows()});
        // The loop replays before its first wait, so batches left from an earlier run need no new
        // Write to set them going.
        replayer_ = std::thread([this] { ReplayLoop(); });
        return true;
    }

    std::string Kind() const override { return store_->Kind(); }
    std::string Describe() const override { return store_->Describe(); }
    int SchemaVersion() override { return store_->SchemaVersion(); }

    // True means the batch is in the store or in the spool; false means neither took it. With two
    // batches waiting, the store is not even tried and this one becomes the third.
    bool Write(const Batch& batch, StoreError& error) override {
        if (batch.empty()) return true;
        SpoolNews news;
        bool ok = true, spooled = false;
        {
            std::lock_guard<std::mutex> hold(write_lock_);
            StoreError failed;
            // Straight to the store only while nothing waits before this batch.
            if (spool_.Batches() == 0) {
                if (store_->Write(batch, failed)) {
                    std::string ignored;
                    spool_.Note(batch, ignored);  // only needed when the store is away at a start
                    // The usual case ends here without news. Getting past it means the store was
                    // marked failed while nothing waits, for example when it was away at the start
                    // and no batch had come yet.
                    if (healthy_) return true;
                    healthy_ = true;
                    news.event = "store_back";
                } else {
                    news = Failed(failed.sentence);
                }
            }
            // The store_back event doubles as the sign that the store took the batch. Without this
            // test it would be spooled too and sent twice.
            if (news.event != "store_back") {
                std::string sentence;
                spooled = spool_.Append(batch, sentence);
                if (!spooled) {
                    // When the store was tried and failed as well, its sentence comes first, then
                    // the spool's.
                    error.sentence =
                        (failed.sentence.empty() ? "" : failed.sentence + "; ") + sentence;
                    ok = false;
                }
            }
            news.spool_rows = spool_.Rows();
        }
        // The news goes out with no lock held: the listener may write an event.
        Tell(news);
        // Only a batch that was really spooled gives the replay thread work.
        if (spooled) Kick();
        return ok;
    }

    // The store may lag behind the spool, so the higher number wins: 120 in the store and 150
    // noted gives 150. If the store cannot answer, 150 noted gives 1000150, leaving a gap rather
    // than risking a number used twice. If the spool does not know the line either, the store's
    // error stands.
    bool LastSequence(const std::string& collector, const std::string& line, int64_t& seq,
                      StoreError& error) override {
        int64_t noted = 0;
        bool known;
        {
            std::lock_guard<std::mutex> hold(write_lock_);
            known = spool_.HighWater(collector, line, noted);
        }
        if (store_->LastSequence(collector, line, seq, error)) {
            seq = std::max(seq, noted);
            return true;
        }
        if (!known) return false;
        seq = noted + kUnsyncedSequenceMargin;
        return true;
    }

    // This and the calls below take no lock, so they can run while a Write or a replay is using
    // the same store.
    bool ClaimOutbox(const std::string& collector, const std::string& line, int limit,
                     std::vector<OutboxRow>& rows, StoreError& error) override {
        return store_->ClaimOutbox(collector, line, limit, rows, error);
    }
    bool ClaimOutboxOrphans(const std::string& collector, const std::vector<std::string>& lines,
                            int limit, std::vector<OutboxRow>& rows, StoreError& error) override {
        return store_->ClaimOutboxOrphans(collector, lines, limit, rows, error);
    }
    bool FinishOutbox(int64_t id, Millis sent_at, int result, const std::string& result_text,
                      StoreError& error) override {
        return store_->FinishOutbox(id, sent_at, result, result_text, error);
    }
    bool UnclaimOutbox(int64_t id, StoreError& error) override {
        return store_->UnclaimOutbox(id, error);
    }
    bool OutboxLines(const std::string& collector, std::vector<std::string>& lines,
                     StoreError& error) override {
        return store_->OutboxLines(collector, lines, error);
    }
    bool LastEventAt(const std::string& collector, const std::string& line, const std::string& kind,
                     const std::string& prefix, Millis& at, StoreError& error) override {
        return store_->LastEventAt(collector, line, kind, prefix, at, error);
    }
    bool ReleaseOutboxClaims(const std::string& collector, StoreError& error) override {
        return store_->ReleaseOutboxClaims(collector, error);
    }
    bool InsertOutbox(const OutboxRow& row, int64_t& id, StoreError& error) override {
        return store_->InsertOutbox(row, id, error);
    }
    // Queries answer from the store alone; rows still waiting in the spool are not merged in.
    bool Messages(const MessageQuery& query, std::vector<StoredMessage>& rows,
                  StoreError& error) override {
        return store_->Messages(query, rows, error);
    }
    bool Events(const PageQuery& query, std::vector<StoredEvent>& rows,
                StoreError& error) override {
        return store_->Events(query, rows, error);
    }
    bool Files(const PageQuery& query, std::vector<StoredFile>& rows, StoreError& error) override {
        return store_->Files(query, rows, error);
    }
    bool File(int64_t id, StoredFile& row, StoreError& error) override {
        return store_->File(id, row, error);
    }

  private:
    // Under write_lock_: the news of a failure, an event only when it is new.
    SpoolNews Failed(const std::string& sentence) {
        SpoolNews news;
        // Three failures in a row give one store_failed event; the later two leave the event empty
        // and only bring the row count.
        if (healthy_) news.event = "store_failed", news.detail = sentence;
        healthy_ = false;
        return news;
    }

    // Runs on the writing thread and on the replay thread, so the listener must cope with calls
    // from both.
    void Tell(const SpoolNews& news) {
        if (on_spool_) on_spool_(news);
    }

    // The flag remembers a kick that comes while the thread is busy replaying; its next wait then
    // ends at once.
    void Kick() {
        {
            std::lock_guard<std::mutex> hold(wake_lock_);
            kicked_ = true;
        }
        wake_.notify_all();
    }

    void ReplayLoop() {
        pthread_setname_np(pthread_self(), "dirir-spool");
        std::unique_lock<std::mutex> hold(wake_lock_);
        while (!stopping_) {
            // Released while replaying, so that Kick and the destructor need not wait for a store
            // write.
            hold.unlock();
            bool more = true, failed = false;
            while (more && !failed && !Stopping()) more = ReplayStep(failed);
            hold.lock();
            // After a failure new batches do not hurry the next try: the pause does.
            wake_.wait_for(hold, kRetryPause, [&] { return stopping_ || (kicked_ && !failed); });
            // Cleared before the next round, not after it, so a batch appended during that round
            // sets it again.
            kicked_ = false;
        }
    }

    bool Stopping() {
        std::lock_guard<std::mutex> hold(wake_lock_);
        return stopping_;
    }

    // Sends the oldest waiting batches in one transaction, then drops them
    // from the spool. Killed in between, the next start sends them again and
    // the store skips the rows it already has. True when more may follow now.
    bool ReplayStep(bool& failed) {
        SpoolNews news;
        bool more = false;
        // Assumed until the last branch, so each way of failing only has to prepare its news.
        failed = true;
        {
            // Held across the store write too: a Write arriving meanwhile waits, then finds the
            // spool in its new state.
            std::lock_guard<std::mutex> hold(write_lock_);
            // Nothing waits: both the result and `failed` become false, and no news goes out.
            if (spool_.Batches() == 0) return failed = false;
            Batch oldest;
            int64_t last = 0;
            std::string sentence;
            StoreError refused;
            if (!spool_.Oldest(kReplayRows, oldest, last, sentence)) {
                news = Failed(sentence);
            } else if (!store_->Write(oldest, refused)) {
                news = Failed(refused.sentence);
            } else if (!spool_.Remove(last, sentence)) {
                news = Failed(sentence);
            } else {
                failed = false;
                more = spool_.Batches() > 0;
                // The store counts as back only when the spool is empty. With 12000 rows in small
                // batches that takes about three steps, and the first two leave healthy_ as it
                // was.
                if (!more && !healthy_) news.event = "store_back";
                healthy_ = healthy_ || !more;
            }
            news.spool_rows = spool_.Rows();
        }
        Tell(news);
        return more;
    }

    std::unique_ptr<Store> store_;
    std::function<void(const SpoolNews&)> on_spool_;
    Spool spool_;
    std::mutex write_lock_;  // the spool and the order of batches
    bool healthy_;
    // Why the store was away at the start; used once, for the first news in Open.
    std::string why_;

    std::mutex wake_lock_;
    std::condition_variable wake_;
    bool kicked_ = false;
    bool stopping_ = false;
    std::thread replayer_;
};

}  // namespace

std::unique_ptr<Store> WithSpool(std::unique_ptr<Store> store, bool store_ok,
                                 const std::string& why, const StoreOptions& options,
                                 StoreError& error) {
    // The wrapper owns the store from here on. If the spool cannot be opened, both are destroyed,
    // and the caller gets null and the error.
    auto spooled = std::make_unique<SpooledStore>(std::move(store), store_ok, why, options);
    if (!spooled->Open(options.spool, error)) return nullptr;
    return spooled;
}

}  // namespace dirir::collect
