// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The one way rows reach the store: lines hand them over, one thread commits
// them in batches. While the store refuses them they wait in memory up to a
// bound; at the bound the lines stop taking messages from the library, so a
// message is never dropped: it stays in the master's buffer (and then at the
// terminal) until there is room.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "status.h"
#include "store_holder.h"

namespace dirir::collect {

struct WriterOptions {
    std::string collector;
    StoreOptions store;
    int gather_ms = 10;             // a batch starts at most this long after its first row
    size_t backlog_limit = 100000;  // rows held while the store refuses them
    // Told after each commit (measurements); runs on the writer's thread.
    std::function<void(const Batch&)> on_commit;
};

class RowWriter {
  public:
    RowWriter(WriterOptions options, StoreHolder& holder, StatusModel& status);
    ~RowWriter();
    RowWriter(const RowWriter&) = delete;
    RowWriter& operator=(const RowWriter&) = delete;

    // Opens the store (a failure other than "another collector" is retried in
    // the background); false and the sentence when the store is refused for good.
    bool Start(std::string& error);
    // Commits what is waiting (trying for up to `milliseconds`) and ends the
    // thread; the number of rows that could not be stored.
    size_t Stop(int milliseconds);

    // A new key for a row of `line` ("" for the collector's own rows).
    RowKey Key(const std::string& line);
    // True when `count` more messages fit the bound.
    bool HasRoom(size_t count);
    void Add(MessageRow row);
    void Add(FileRow row);
    void Add(TerminalStatsRow row);
    // An event: logged, shown on the page as the line's last event, stored.
    void Event(const std::string& line, int terminal, const std::string& kind,
               const std::string& detail);
    bool StoreOk() const;

  private:
    void Run();
    void Appended(std::unique_lock<std::mutex>& hold);
    std::shared_ptr<Store> OpenedStore(StoreError& error);
    size_t PendingRows() const { return pending_.size() + in_flight_; }

    WriterOptions options_;
    StoreHolder& holder_;
    StatusModel& status_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    Batch pending_;
    size_t in_flight_ = 0;
    Millis pending_since_ = 0;  // steady time of the oldest waiting row
    bool stopping_ = false;
    bool store_ok_ = true;
    bool backlog_full_said_ = false;
    Millis next_open_try_ = 0;
    std::map<std::string, int64_t> next_seq_;
    std::thread thread_;
};

}  // namespace dirir::collect
