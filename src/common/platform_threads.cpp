// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The platform services built on the standard library alone: the manual-reset
// event, the worker thread and the fault injection state. The system calls
// (heap, priority, pauses, clocks) are in platform_posix.cpp / platform_win32.cpp.
#include <chrono>

#include "common/platform.h"
#include "common/platform_faults.h"

namespace dirir {

namespace {
std::atomic<int> heapFailAfter{-1};
std::atomic<bool> threadStartFails{false};
std::atomic<bool> threadPriorityFails{false};
std::atomic<bool> wakeEventFails{false};
std::atomic<LocalTimeSource> localTimeSource{nullptr};
}  // namespace

namespace fault {
void FailHeapAfter(int allocations) {
    heapFailAfter = allocations;
}
void FailThreadStart(bool fail) {
    threadStartFails = fail;
}
void FailThreadPriority(bool fail) {
    threadPriorityFails = fail;
}
void FailWakeEvents(bool fail) {
    wakeEventFails = fail;
}

bool HeapRefused() {
    int left = heapFailAfter.load();
    while (left >= 0) {
        if (left == 0) return true;
        if (heapFailAfter.compare_exchange_weak(left, left - 1)) return false;
    }
    return false;
}
bool ThreadPriorityRefused() {
    return threadPriorityFails;
}
bool WakeEventRefused() {
    return wakeEventFails;
}
LocalTimeSource InjectedLocalTime() {
    return localTimeSource.load();
}
}  // namespace fault

void SetLocalTimeSource(LocalTimeSource source) {
    localTimeSource = source;
}

void ManualResetEvent::Set() {
    std::lock_guard<std::mutex> guard(mutex_);
    signalled_.store(true, std::memory_order_release);
    changed_.notify_all();
}

void ManualResetEvent::Reset() {
    std::lock_guard<std::mutex> guard(mutex_);
    signalled_.store(false, std::memory_order_release);
}

bool ManualResetEvent::Wait(uint32_t milliseconds) {
    std::unique_lock<std::mutex> guard(mutex_);
    return changed_.wait_for(guard, std::chrono::milliseconds(milliseconds),
                             [this] { return signalled_.load(std::memory_order_acquire); });
}

WorkerThread::~WorkerThread() {
    // Never block or kill here: a worker still running is left to end by itself.
    if (thread_.joinable()) thread_.detach();
}

bool WorkerThread::Start(Routine routine, int32_t port) {
    if (threadStartFails || thread_.joinable()) return false;
    auto shared = std::make_shared<Shared>();
    try {
        thread_ = std::thread([routine, port, shared] {
            routine(port);
            shared->finished.Set();
        });
    } catch (...) {
        return false;
    }
    shared_ = std::move(shared);
    return true;
}

// Waits for the worker's own end signal, never for the thread handle: a
// worker that overruns the limit is detached, never terminated, because it
// may hold a lock or be inside the heap.
bool WorkerThread::Join(uint32_t milliseconds) {
    if (!thread_.joinable()) return true;
    if (!shared_->finished.Wait(milliseconds)) {
        thread_.detach();
        return false;
    }
    thread_.join();
    return true;
}

}  // namespace dirir
