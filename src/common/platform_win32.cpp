// Windows implementation of the platform services. Locks, events and
// threads are the standard ones (mingw-w64 with posix threads builds them on
// the system's own); the heap is the process heap, pauses and clocks are the
// system's.
#include <windows.h>
// After windows.h: winpthreads maps a thread to its system handle.
#include <pthread.h>

#include <chrono>

#include "common/platform.h"

namespace dirir {

namespace {
std::atomic<int> heapFailAfter{-1};
std::atomic<bool> threadStartFails{false};
std::atomic<bool> threadPriorityFails{false};
std::atomic<LocalTimeSource> localTimeSource{nullptr};

bool HeapRefused() {
    int left = heapFailAfter.load();
    while (left >= 0) {
        if (left == 0) return true;
        if (heapFailAfter.compare_exchange_weak(left, left - 1)) return false;
    }
    return false;
}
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
}  // namespace fault

void* HeapAllocBlock(std::size_t size, bool zeroFill) {
    if (HeapRefused()) return nullptr;
    HANDLE heap = GetProcessHeap();
    if (!heap) return nullptr;
    return HeapAlloc(heap, zeroFill ? HEAP_ZERO_MEMORY : 0, size == 0 ? 1 : size);
}

void HeapFreeBlock(void* block) {
    if (block) HeapFree(GetProcessHeap(), 0, block);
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

bool WorkerThread::SetNormalPriority() {
    if (threadPriorityFails || !thread_.joinable()) return false;
    HANDLE handle = static_cast<HANDLE>(pthread_gethandle(thread_.native_handle()));
    return handle && SetThreadPriority(handle, THREAD_PRIORITY_NORMAL) != 0;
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

// Sleep may return a little early when the time asked is below the system
// clock's resolution; callers rely on at least the time asked.
void SleepMs(uint32_t milliseconds) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(milliseconds);
    Sleep(milliseconds);
    for (Clock::time_point now = Clock::now(); now < until; now = Clock::now()) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
        Sleep(static_cast<DWORD>(left > 0 ? left : 1));
    }
}

uint32_t TickCount() {
    return static_cast<uint32_t>(GetTickCount());
}

LocalTime GetLocalTimeNow() {
    if (LocalTimeSource source = localTimeSource.load()) return source();
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return LocalTime{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

void SetLocalTimeSource(LocalTimeSource source) {
    localTimeSource = source;
}

}  // namespace dirir
