// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Shared by the close tests of the port layer, the network master and the
// radio link: calls on other threads racing a close, and a hook that holds a
// worker so that it does not end by itself.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace dirir::test {

// One exported call and what it may give while the thing it works on is open
// (fine); notOpen is always allowed. closedAnswers: it also answers, with
// something other than notOpen, once closed (a query that needs nothing open).
struct RacingCall {
    const char* name;
    std::function<int32_t()> run;
    std::function<bool(int32_t)> fine;
    bool closedAnswers = false;
};

// Three threads make every call over and over; close() runs on this thread
// after `delay`, while they do. A call that gives anything but a result of
// the open thing or notOpen is reported, and so is anything but notOpen once
// close() has returned. Returns close()'s result.
inline int32_t CloseWhileCalling(const std::vector<RacingCall>& calls, int32_t notOpen,
                                 std::chrono::microseconds delay,
                                 const std::function<int32_t()>& close) {
    std::atomic<bool> closed{false};
    std::atomic<int> started{0};
    std::vector<std::thread> callers;
    for (size_t t = 0; t < 3; ++t) {
        callers.emplace_back([&, t] {
            ++started;
            for (int afterwards = 0; afterwards < 10;) {
                for (size_t i = t; i < calls.size(); i += 3) {
                    const bool wasClosed = closed.load();
                    const int32_t rc = calls[i].run();
                    if (rc == notOpen) continue;
                    if (wasClosed && !calls[i].closedAnswers)
                        ADD_FAILURE() << calls[i].name << " after close: " << rc;
                    else if (!calls[i].fine(rc))
                        ADD_FAILURE() << calls[i].name << " gave " << rc;
                }
                if (closed) ++afterwards;
            }
        });
    }
    while (started < 3) std::this_thread::yield();
    std::this_thread::sleep_for(delay);
    const int32_t rc = close();
    closed = true;
    for (auto& c : callers) c.join();
    return rc;
}

// Once armed, the next Hold() (called from a worker's line or port) blocks
// until Release(): a worker that does not end by itself.
class WorkerHold {
  public:
    void Hold() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!armed_) return;
        armed_ = false;
        held_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !held_; });
    }
    void Arm() {
        std::lock_guard<std::mutex> g(mutex_);
        armed_ = true;
    }
    bool WaitHeld() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), [this] { return held_; });
    }
    void Release() {
        std::lock_guard<std::mutex> g(mutex_);
        held_ = false;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool armed_ = false;
    bool held_ = false;
};

}  // namespace dirir::test
