// Windows system calls of the platform services: the process heap, thread
// priority, pauses and clocks. Locks, events and threads are the standard
// ones (platform_threads.cpp; mingw-w64 with posix threads builds them on the
// system's own).
#include <windows.h>
// After windows.h: winpthreads maps a thread to its system handle.
#include <pthread.h>

#include <chrono>

#include "common/platform.h"
#include "common/platform_faults.h"

namespace dirir {

void* HeapAllocBlock(std::size_t size, bool zeroFill) {
    if (fault::HeapRefused()) return nullptr;
    HANDLE heap = GetProcessHeap();
    if (!heap) return nullptr;
    return HeapAlloc(heap, zeroFill ? HEAP_ZERO_MEMORY : 0, size == 0 ? 1 : size);
}

void HeapFreeBlock(void* block) {
    if (block) HeapFree(GetProcessHeap(), 0, block);
}

bool WorkerThread::SetNormalPriority() {
    if (fault::ThreadPriorityRefused() || !thread_.joinable()) return false;
    HANDLE handle = static_cast<HANDLE>(pthread_gethandle(thread_.native_handle()));
    return handle && SetThreadPriority(handle, THREAD_PRIORITY_NORMAL) != 0;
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
    if (LocalTimeSource source = fault::InjectedLocalTime()) return source();
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return LocalTime{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

}  // namespace dirir
