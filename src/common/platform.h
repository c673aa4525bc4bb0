// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Operating-system services the subsystems lean on: heap blocks, a recursive
// lock, a manual-reset event, a wake-up event a worker waits on beside its
// line, worker threads, pauses and clocks.
// One implementation per system (platform_posix.cpp, platform_win32.cpp) over
// the std-based parts in platform_threads.cpp;
// everything above this header is portable.
#pragma once

#include <atomic>
#include <chrono>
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
    void Lock() {
        if (mutex_.try_lock()) return;
        waiting_.fetch_add(1, std::memory_order_relaxed);
        mutex_.lock();
        waiting_.fetch_sub(1, std::memory_order_relaxed);
    }
    void Unlock() { mutex_.unlock(); }
    // BasicLockable, so std::lock_guard / std::unique_lock work.
    void lock() { Lock(); }
    void unlock() { Unlock(); }
    // Another thread is blocked taking it. A thread that takes the lock
    // again and again (one step after another) checks this first and lets
    // the other in, as the lock itself promises no order.
    bool Contended() const { return waiting_.load(std::memory_order_relaxed) > 0; }

  private:
    std::recursive_mutex mutex_;
    std::atomic<int> waiting_{0};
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

// Lets threads wait for a change another thread makes and then announces.
// The waiter's test runs under the signal's own lock and the announcer takes
// that lock after its change, so an announcement is never missed.
class ChangeSignal {
  public:
    void Announce() {
        { std::lock_guard<std::mutex> guard(mutex_); }
        changed_.notify_all();
    }
    // Waits until done() holds or the time runs out; returns done().
    template <typename Done>
    bool WaitFor(uint32_t milliseconds, Done done) {
        std::unique_lock<std::mutex> guard(mutex_);
        return changed_.wait_for(guard, std::chrono::milliseconds(milliseconds), done);
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
};

// Wakes a worker that sleeps on its line (stop, or a kick: new work, a timer
// armed from another thread). Set from any thread; a set stays pending until
// the waiter clears it, so a kick made while the worker is busy is not lost.
// POSIX: an eventfd; Windows: a manual-reset event object.
class WakeEvent {
  public:
    WakeEvent();
    ~WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    // False when the system gave no event (no descriptor left): waits then
    // fall back to short fixed sleeps.
    bool Valid() const { return handle_ != kNoHandle; }
    void Set();
    // Takes a pending set. The waiter clears before it looks at its work, so
    // a kick that comes after the look wakes the next wait.
    void Clear();
    // Waits until set or the time runs out (kWaitForever: no limit); true
    // when set. The set stays pending (Clear takes it).
    bool Wait(uint32_t milliseconds) const;
    // The descriptor / event handle for the per-system waits.
    intptr_t Handle() const { return handle_; }

  private:
    static constexpr intptr_t kNoHandle = -1;
    intptr_t handle_ = kNoHandle;
};

constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

enum class WaitResult {
    kReadable,    // bytes have arrived (or may have: the caller reads to see)
    kWoken,       // the wake event is set
    kTimedOut,    // the line was watched the whole time and nothing arrived
    kHungUp,      // the line can bring nothing more (peer gone, descriptor bad)
    kCycleEnded,  // a wait that could not watch the line ended its cycle
};

// Waits until the descriptor (POSIX: a serial device or socket) or waitable
// handle (Windows: an event tied to the line) is readable, the wake event is
// set, or the time runs out. A set wake event wins over bytes. POSIX uses
// poll(), never select().
WaitResult WaitReadableOrWake(intptr_t handle, const WakeEvent& wake, uint32_t milliseconds);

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

// Held around a wait shorter than the system timer's tick, so that the wait
// keeps its length: Windows' timer ticks every 15.6 ms by default, so a 10 ms
// wait would otherwise last 15.6. While any is held the library asks for a
// 1 ms timer (timeBeginPeriod), and gives it back when the last one ends.
// POSIX timers are fine already: nothing to do.
class FineTimer {
  public:
    explicit FineTimer(uint32_t milliseconds);
    ~FineTimer();
    FineTimer(const FineTimer&) = delete;
    FineTimer& operator=(const FineTimer&) = delete;
    // Test hook: how many are held now.
    static int32_t Holders();

  private:
    bool held_ = false;
};

// The system's text for an error code (errno on POSIX, a GetLastError code
// on Windows) into out, cut to fit size bytes with the NUL; "" for 0.
void SystemErrorText(int32_t code, char* out, std::size_t size);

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
// Make the next wake events come without a system event (as when no
// descriptor is left).
void FailWakeEvents(bool fail);
}  // namespace fault

}  // namespace dirir
