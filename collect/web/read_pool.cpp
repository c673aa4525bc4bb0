// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "read_pool.h"

#include <chrono>

namespace dirir::collect::web {

namespace {

int64_t SteadyMillis() {
    using namespace std::chrono;
    // The steady clock keeps the retry delay right when the system time is changed.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

constexpr int64_t kRetryMillis = 5000;

}  // namespace

ReadPool::ReadPool(StoreOptions options, Source fallback, int size)
    : options_(std::move(options)), fallback_(std::move(fallback)) {
    options_.exclusive = false;  // the collector holds the store's lock
    options_.create = false;     // and creates and migrates it
    // Without pooling stores_ stays empty, and this flag keeps Get from taking a remainder by
    // zero.
    pooled_ = options_.url.rfind("sqlite:", 0) == 0 && size > 0;
    stores_.resize(pooled_ ? static_cast<size_t>(size) : 0);
}

std::shared_ptr<Store> ReadPool::Get() {
    if (pooled_) {
        std::unique_lock<std::mutex> hold(lock_);
        // Slots are taken in turn and opened on first use: with six, the seventh call returns to
        // the first slot.
        std::shared_ptr<Store>& slot = stores_[next_++ % stores_.size()];
        // The retry time is shared by all slots: one failed open stops further attempts for 5000
        // ms, while slots already open keep serving.
        if (!slot && SteadyMillis() >= retry_at_) {
            StoreError error;
            std::shared_ptr<Store> opened = OpenStore(options_, error);
            if (opened)
                slot = std::move(opened);
            else
                retry_at_ = SteadyMillis() + kRetryMillis;
        }
        if (slot) return slot;
    }
    // Runs after the lock has been released, so a slow fallback does not hold up other readers.
    return fallback_();
}

}  // namespace dirir::collect::web
