// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The stores the web listener reads from. A SQLite store answers one reader
// at a time per connection, so the listener opens a few read connections of
// its own beside the collector's (WAL lets them read while it writes); other
// stores, and any moment when one cannot be opened, fall back to the
// collector's own store.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "store.h"

namespace dirir::collect::web {

class ReadPool {
  public:
    using Source = std::function<std::shared_ptr<Store>()>;

    ReadPool(StoreOptions options, Source fallback, int size = kSize);

    // A store to read from (the pool's in turn), or the fallback's; null when
    // neither is open.
    std::shared_ptr<Store> Get();

    static constexpr int kSize = 6;

  private:
    StoreOptions options_;
    Source fallback_;
    bool pooled_;
    std::mutex lock_;
    std::vector<std::shared_ptr<Store>> stores_;
    size_t next_ = 0;
    int64_t retry_at_ = 0;  // after a failed open, steady milliseconds
};

}  // namespace dirir::collect::web
