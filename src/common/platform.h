// Operating-system services the subsystems lean on: heap blocks, a recursive
// lock, a manual-reset event, worker threads, pauses and clocks.
// One implementation per system (platform_posix.cpp, platform_win32.cpp) over
// the std-based parts in platform_threads.cpp;
// everything above this header is portable.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace dirir {

// Heap blocks. Returns nullptr when memory is short (or a test asked for it).
void* HeapAllocBlock(std::size_t size, bool zeroFill);
void HeapFreeBlock(void* block);

// Recursive lock: the holder may take it again.
class RecursiveLock {
public:
    void Lock() { mutex_.lock(); }
    void Unlock() { mutex_.unlock(); }
    // BasicLockable, so std::lock_guard / std::unique_lock work.
    void lock() { Lock(); }
    void unlock() { Unlock(); }

private:
    std::recursive_mutex mutex_;
};

using LockGuard = std::lock_guard<RecursiveLock>;

// Manual-reset event, not signalled at creation; once set, every wait returns at once.
class ManualResetEvent {
public:
    void Set();
    void Reset();
    bool IsSet() const { return signalled_.load(std::memory_order_acquire); }
    // True when the event is set, false when the time ran out.
    bool Wait(uint32_t milliseconds);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::atomic<bool> signalled_{false};
};

// A worker thread started with the port index as its only argument.
// A thread is never killed: Join waits up to a limit; a worker that has not
// ended by then is left running (detached), and its owner must then keep
// every block the worker can still reach.
class WorkerThread {
public:
    using Routine = void (*)(int32_t port);

    WorkerThread() = default;
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;
    ~WorkerThread();

    // False when the thread could not be created.
    bool Start(Routine routine, int32_t port);
    // Sets normal priority; false when the system refuses.
    bool SetNormalPriority();
    // True when the worker ended within the limit (it is then joined).
    bool Join(uint32_t milliseconds);
    bool Running() const { return thread_.joinable(); }

private:
    struct Shared {
        ManualResetEvent finished;
    };
    std::thread thread_;
    std::shared_ptr<Shared> shared_;
};

// Pauses the calling thread for at least this long.
void SleepMs(uint32_t milliseconds);

// Milliseconds from a monotonic clock as a 32-bit count that wraps;
// compare two readings by their signed 32-bit difference.
uint32_t TickCount();

struct LocalTime {
    int year, month, day, hour, minute, second;
};
// The local clock; tests can put a fixed time in its place.
LocalTime GetLocalTimeNow();
using LocalTimeSource = LocalTime (*)();
void SetLocalTimeSource(LocalTimeSource source);  // nullptr restores the real clock

// Fault injection for tests of failure paths (off by default).
namespace fault {
// Let this many further heap blocks succeed, then fail every one; -1 turns it off.
void FailHeapAfter(int allocations);
// Make the next thread creations / priority settings fail.
void FailThreadStart(bool fail);
void FailThreadPriority(bool fail);
}  // namespace fault

}  // namespace dirir
