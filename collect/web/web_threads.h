// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The web listener's threads: a fixed pool that runs one connection at a
// time each, at a lower scheduling priority than the collector's own threads,
// so that however many clients ask at once, the lines keep the processor.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace dirir::collect::web {

class WebThreads final : public httplib::TaskQueue {
  public:
    explicit WebThreads(int count);
    ~WebThreads() override;

    void enqueue(std::function<void()> task) override;
    // Runs what is queued, then ends every thread.
    void shutdown() override;

    // Added to the nice value of each web thread (Linux schedules threads one by one).
    static constexpr int kNiceness = 10;

  private:
    void Run();

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace dirir::collect::web
