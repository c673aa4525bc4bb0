// POSIX implementation of the platform services.
#include <sched.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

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
void FailHeapAfter(int allocations) { heapFailAfter = allocations; }
void FailThreadStart(bool fail) { threadStartFails = fail; }
void FailThreadPriority(bool fail) { threadPriorityFails = fail; }
}  // namespace fault

void* HeapAllocBlock(std::size_t size, bool zeroFill) {
    if (HeapRefused()) return nullptr;
    // A zero-byte request still yields a distinct block, as the process heap does.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block && zeroFill) std::memset(block, 0, size);
    return block;
}

void HeapFreeBlock(void* block) { std::free(block); }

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
    sched_param param{};
    param.sched_priority = 0;
    return pthread_setschedparam(thread_.native_handle(), SCHED_OTHER, &param) == 0;
}

bool WorkerThread::Join(uint32_t milliseconds) {
    if (!thread_.joinable()) return true;
    if (!shared_->finished.Wait(milliseconds)) {
        thread_.detach();
        return false;
    }
    thread_.join();
    return true;
}

void SleepMs(uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

uint32_t TickCount() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t ms = uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

LocalTime GetLocalTimeNow() {
    if (LocalTimeSource source = localTimeSource.load()) return source();
    time_t now = time(nullptr);
    tm parts{};
    localtime_r(&now, &parts);
    return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                     parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

void SetLocalTimeSource(LocalTimeSource source) { localTimeSource = source; }

}  // namespace dirir
