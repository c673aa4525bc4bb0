// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "row_writer.h"

#include <pthread.h>

#include <algorithm>

#include "clock.h"
#include "log.h"

namespace dirir::collect {

namespace {

constexpr Millis kReopenPauseMs = 2000;
constexpr Millis kRetryPauseMs = 1000;
// Events are few and say what is going on: they are kept beyond the bound,
// up to this many more.
constexpr size_t kEventMargin = 10000;

void Append(Batch& to, Batch& from) {
    auto move_all = [](auto& a, auto& b) {
        a.insert(a.end(), std::make_move_iterator(b.begin()), std::make_move_iterator(b.end()));
        b.clear();
    };
    move_all(to.messages, from.messages);
    move_all(to.events, from.events);
    move_all(to.files, from.files);
    move_all(to.stats, from.stats);
}

}  // namespace

RowWriter::RowWriter(WriterOptions options, StoreHolder& holder, StatusModel& status)
    : options_(std::move(options)), holder_(holder), status_(status) {}

RowWriter::~RowWriter() {
    Stop(0);
}

bool RowWriter::Start(std::string& error) {
    StoreError failure;
    std::shared_ptr<Store> store = OpenStore(options_.store, failure);
    if (store == nullptr && failure.sentence.find("another collector") != std::string::npos) {
        error = failure.sentence;
        return false;
    }
    if (store != nullptr) {
        holder_.Set(std::move(store));
    } else {
        // Collect anyway: the rows wait in memory and the store is tried again.
        std::lock_guard<std::mutex> hold(lock_);
        store_ok_ = false;
        next_open_try_ = SteadyMillis() + kReopenPauseMs;
        status_.SetStoreState(false, failure.sentence, 0);
        Log("store_failed " + failure.sentence);
        EventRow row{Key(""), WallMillis(), 0, "store_failed", failure.sentence};
        pending_.events.push_back(std::move(row));
    }
    thread_ = std::thread([this] { Run(); });
    return true;
}

size_t RowWriter::Stop(int milliseconds) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (!thread_.joinable()) return PendingRows();
        stopping_ = true;
        // The thread gives up on a failing store at this instant.
        next_open_try_ = SteadyMillis() + milliseconds;
    }
    wake_.notify_all();
    thread_.join();
    std::lock_guard<std::mutex> hold(lock_);
    return PendingRows();
}

RowKey RowWriter::Key(const std::string& line) {
    // Keys must grow across restarts even when the store cannot say what it
    // holds: a line's first key is the start time in microseconds, or one past
    // the highest stored, whichever is larger.
    static std::mutex seq_lock;
    std::lock_guard<std::mutex> hold(seq_lock);
    auto found = next_seq_.find(line);
    if (found == next_seq_.end()) {
        int64_t next = WallMicros();
        if (std::shared_ptr<Store> store = holder_.Get()) {
            int64_t last = 0;
            StoreError error;
            if (store->LastSequence(options_.collector, line, last, error))
                next = std::max(next, last + 1);
        }
        found = next_seq_.emplace(line, next).first;
    }
    return {options_.collector, line, found->second++};
}

bool RowWriter::HasRoom(size_t count) {
    std::unique_lock<std::mutex> hold(lock_);
    if (PendingRows() + count <= options_.backlog_limit) return true;
    if (!backlog_full_said_) {
        backlog_full_said_ = true;
        hold.unlock();
        Event("", 0, "store_failed",
              "the backlog is full (" + std::to_string(options_.backlog_limit) +
                  " rows wait): messages stay in the lines' buffers until the store takes rows "
                  "again");
    }
    return false;
}

void RowWriter::Appended(std::unique_lock<std::mutex>& hold) {
    const bool first = pending_.size() == 1;
    // The batch's clock starts with its oldest row, not when the writer looks.
    if (first) pending_since_ = SteadyMillis();
    hold.unlock();
    if (first) wake_.notify_all();
}

void RowWriter::Add(MessageRow row) {
    std::unique_lock<std::mutex> hold(lock_);
    pending_.messages.push_back(std::move(row));
    Appended(hold);
}

void RowWriter::Add(FileRow row) {
    std::unique_lock<std::mutex> hold(lock_);
    pending_.files.push_back(std::move(row));
    Appended(hold);
}

void RowWriter::Add(TerminalStatsRow row) {
    std::unique_lock<std::mutex> hold(lock_);
    if (PendingRows() >= options_.backlog_limit) return;  // a snapshot; the next one follows
    pending_.stats.push_back(std::move(row));
    Appended(hold);
}

void RowWriter::Event(const std::string& line, int terminal, const std::string& kind,
                      const std::string& detail) {
    const Millis now = WallMillis();
    std::string text = kind;
    if (terminal != 0) text = "terminal " + std::to_string(terminal) + " " + text;
    if (!detail.empty()) text += " " + detail;
    Log((line.empty() ? std::string("collector") : line) + ": " + text);
    if (!line.empty()) status_.SetLastEvent(line, text, now);
    EventRow row{Key(line), now, terminal, kind, detail};
    std::unique_lock<std::mutex> hold(lock_);
    if (PendingRows() >= options_.backlog_limit + kEventMargin) return;
    pending_.events.push_back(std::move(row));
    Appended(hold);
}

bool RowWriter::StoreOk() const {
    std::lock_guard<std::mutex> hold(lock_);
    return store_ok_;
}

std::shared_ptr<Store> RowWriter::OpenedStore(StoreError& error) {
    if (std::shared_ptr<Store> store = holder_.Get()) return store;
    std::shared_ptr<Store> store = OpenStore(options_.store, error);
    if (store != nullptr) holder_.Set(store);
    return store;
}

void RowWriter::Run() {
    // Named, so the store's share of the collector's CPU can be told apart (top -H, ./dev bench).
    pthread_setname_np(pthread_self(), "dirir-store");
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        const bool has_rows = !pending_.empty();
        if (stopping_ && (!has_rows || (!store_ok_ && SteadyMillis() >= next_open_try_))) break;
        const Millis now = SteadyMillis();
        if (!has_rows) {
            wake_.wait(hold, [&] { return stopping_ || !pending_.empty(); });
            continue;
        }
        // Gather a little, unless the batch is big already or the store is failing.
        const Millis commit_at = !store_ok_ ? next_open_try_ : pending_since_ + options_.gather_ms;
        if (now < commit_at && !stopping_ && pending_.size() < 2000) {
            wake_.wait_for(hold, std::chrono::milliseconds(commit_at - now));
            continue;
        }
        Batch batch;
        std::swap(batch, pending_);
        in_flight_ = batch.size();
        hold.unlock();

        StoreError error;
        bool written = false;
        const auto t0 = std::chrono::steady_clock::now();
        std::shared_ptr<Store> store = OpenedStore(error);
        if (store != nullptr) written = store->Write(batch, error);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

        hold.lock();
        in_flight_ = 0;
        if (written && options_.on_commit) options_.on_commit(batch);
        if (written) {
            const bool was_failing = !store_ok_;
            store_ok_ = true;
            backlog_full_said_ = false;
            status_.CountCommit(static_cast<int64_t>(batch.messages.size()), seconds);
            status_.SetStoreState(true, "", static_cast<int64_t>(PendingRows()));
            LogDetail("committed " + std::to_string(batch.messages.size()) + " messages, " +
                      std::to_string(batch.size() - batch.messages.size()) + " other rows in " +
                      std::to_string(static_cast<int>(seconds * 1000000)) + " us");
            if (was_failing) {
                hold.unlock();
                Event("", 0, "store_back", holder_.Get()->Describe());
                hold.lock();
            }
            continue;
        }
        // Put the batch back in front of what came meanwhile, in order.
        Append(batch, pending_);
        std::swap(batch, pending_);
        pending_since_ = SteadyMillis();
        // While stopping, the instant Stop set is the last chance: a failed try
        // must not move it on, or a store that refuses keeps the stop waiting.
        if (!stopping_) next_open_try_ = SteadyMillis() + kRetryPauseMs;
        status_.SetStoreState(false, error.sentence, static_cast<int64_t>(PendingRows()));
        if (store_ok_) {
            store_ok_ = false;
            hold.unlock();
            Event("", 0, "store_failed", error.sentence);
            hold.lock();
        }
    }
    status_.SetStoreState(store_ok_, store_ok_ ? "" : "stopped with rows not stored",
                          static_cast<int64_t>(PendingRows()));
}

}  // namespace dirir::collect
