// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The collector's store, shared by its threads and the web server. Empty
// while the store cannot be opened (the writer keeps trying).
#pragma once

#include <memory>
#include <mutex>

#include "store.h"

namespace dirir::collect {

class StoreHolder {
  public:
    std::shared_ptr<Store> Get() const {
        std::lock_guard<std::mutex> hold(lock_);
        return store_;
    }
    void Set(std::shared_ptr<Store> store) {
        std::lock_guard<std::mutex> hold(lock_);
        store_ = std::move(store);
    }

  private:
    mutable std::mutex lock_;
    std::shared_ptr<Store> store_;
};

}  // namespace dirir::collect
