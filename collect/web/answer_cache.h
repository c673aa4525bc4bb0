// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Answers drawn from the collector's live state (lines, terminals, metrics)
// are made at most a few times a second and shared by every client that asks
// meanwhile: the counters behind them change about once a second anyway, and
// a crowd of dashboards must not keep the status model's lock from the lines.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace dirir::collect::web {

struct CachedAnswer {
    int status = 200;
    std::string body;
    std::string type;
};

class AnswerCache {
  public:
    explicit AnswerCache(std::chrono::milliseconds life = std::chrono::milliseconds(250))
        : life_(life) {}

    // The answer kept under `key` while it is fresh, else make()'s (kept when
    // its status is 200). Clients asking for the same key while it is made
    // wait for that one answer instead of making their own.
    CachedAnswer Get(const std::string& key, const std::function<CachedAnswer()>& make);

    static constexpr size_t kMaxKeys = 256;

  private:
    struct Entry {
        std::mutex making;
        std::chrono::steady_clock::time_point made;
        bool valid = false;
        CachedAnswer answer;
    };
    std::chrono::milliseconds life_;
    std::mutex lock_;
    std::map<std::string, std::shared_ptr<Entry>> entries_;
};

}  // namespace dirir::collect::web
