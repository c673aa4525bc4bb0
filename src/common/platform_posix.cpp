// POSIX system calls of the platform services: heap, thread priority,
// pauses and clocks (the std-based parts are in platform_threads.cpp).
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "common/platform.h"
#include "common/platform_faults.h"

namespace dirir {

void* HeapAllocBlock(std::size_t size, bool zeroFill) {
    if (fault::HeapRefused()) return nullptr;
    // A zero-byte request still yields a distinct block, as the process heap does.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block && zeroFill) std::memset(block, 0, size);
    return block;
}

void HeapFreeBlock(void* block) { std::free(block); }

bool WorkerThread::SetNormalPriority() {
    if (fault::ThreadPriorityRefused() || !thread_.joinable()) return false;
    sched_param param{};
    param.sched_priority = 0;
    return pthread_setschedparam(thread_.native_handle(), SCHED_OTHER, &param) == 0;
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
    if (LocalTimeSource source = fault::InjectedLocalTime()) return source();
    time_t now = time(nullptr);
    tm parts{};
    localtime_r(&now, &parts);
    return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                     parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

}  // namespace dirir
