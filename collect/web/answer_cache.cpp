// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "answer_cache.h"

namespace dirir::collect::web {

CachedAnswer AnswerCache::Get(const std::string& key, const std::function<CachedAnswer()>& make) {
    std::shared_ptr<Entry> entry;
    {
        std::lock_guard<std::mutex> hold(lock_);
        auto found = entries_.find(key);
        if (found == entries_.end()) {
            if (entries_.size() >= kMaxKeys) return make();  // keys are bounded: never grows past
            found = entries_.emplace(key, std::make_shared<Entry>()).first;
        }
        entry = found->second;
    }
    std::lock_guard<std::mutex> making(entry->making);
    const auto now = std::chrono::steady_clock::now();
    if (entry->valid && now - entry->made < life_) return entry->answer;
    CachedAnswer answer = make();
    entry->valid = answer.status == 200;
    if (entry->valid) {
        entry->answer = answer;
        entry->made = std::chrono::steady_clock::now();
    } else {
        // Only answers are kept: a run of requests for lines that do not
        // exist leaves no keys behind.
        std::lock_guard<std::mutex> hold(lock_);
        auto found = entries_.find(key);
        if (found != entries_.end() && found->second == entry) entries_.erase(found);
    }
    return answer;
}

}  // namespace dirir::collect::web
