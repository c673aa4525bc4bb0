// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Windows system calls of the platform services: the process heap, thread
// priority, the wake event and the wait on a line, pauses and clocks. Locks,
// events and threads are the standard ones (platform_threads.cpp; mingw-w64
// with posix threads builds them on the system's own).
#include <windows.h>
// After windows.h.
#include <mmsystem.h>
// After windows.h: winpthreads maps a thread to its system handle.
#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <mutex>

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

namespace {
// Waits at least this long are left to the default timer: one tick late is
// then a small part of them.
constexpr uint32_t kDefaultTickMs = 16;
std::mutex gFineTimerLock;
int32_t gFineTimerHolders = 0;
}  // namespace

FineTimer::FineTimer(uint32_t milliseconds) {
    if (milliseconds == 0 || milliseconds >= kDefaultTickMs) return;
    std::lock_guard<std::mutex> guard(gFineTimerLock);
    if (gFineTimerHolders++ == 0) timeBeginPeriod(1);
    held_ = true;
}

FineTimer::~FineTimer() {
    if (!held_) return;
    std::lock_guard<std::mutex> guard(gFineTimerLock);
    if (--gFineTimerHolders == 0) timeEndPeriod(1);
}

int32_t FineTimer::Holders() {
    std::lock_guard<std::mutex> guard(gFineTimerLock);
    return gFineTimerHolders;
}

void SystemErrorText(int32_t code, char* out, std::size_t size) {
    if (!out || size == 0) return;
    out[0] = '\0';
    if (code == 0) return;
    char text[512];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
    // The system's texts end in a full stop and a line end: a host puts them in its own sentence.
    while (n > 0 &&
           (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ' || text[n - 1] == '.'))
        --n;
    if (n == 0) n = static_cast<DWORD>(std::snprintf(text, sizeof text, "error %ld", long(code)));
    text[n < sizeof text ? n : sizeof text - 1] = '\0';
    std::snprintf(out, size, "%s", text);
}

bool WorkerThread::SetNormalPriority() {
    if (fault::ThreadPriorityRefused() || !thread_.joinable()) return false;
    HANDLE handle = static_cast<HANDLE>(pthread_gethandle(thread_.native_handle()));
    return handle && SetThreadPriority(handle, THREAD_PRIORITY_NORMAL) != 0;
}

WakeEvent::WakeEvent() {
    if (fault::WakeEventRefused()) return;
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (event) handle_ = reinterpret_cast<intptr_t>(event);
}

WakeEvent::~WakeEvent() {
    if (Valid()) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

void WakeEvent::Set() {
    if (Valid()) SetEvent(reinterpret_cast<HANDLE>(handle_));
}

void WakeEvent::Clear() {
    if (Valid()) ResetEvent(reinterpret_cast<HANDLE>(handle_));
}

namespace {
DWORD WaitLimit(uint32_t milliseconds) {
    return milliseconds == kWaitForever ? INFINITE : static_cast<DWORD>(milliseconds);
}
}  // namespace

bool WakeEvent::Wait(uint32_t milliseconds) const {
    if (!Valid()) {
        SleepMs(milliseconds == kWaitForever ? 10 : milliseconds);
        return false;
    }
    return WaitForSingleObject(reinterpret_cast<HANDLE>(handle_), WaitLimit(milliseconds)) ==
           WAIT_OBJECT_0;
}

WaitResult WaitReadableOrWake(intptr_t handle, const WakeEvent& wake, uint32_t milliseconds) {
    // The wake event first: when both are set, the stop or kick wins.
    HANDLE handles[2] = {reinterpret_cast<HANDLE>(wake.Handle()), reinterpret_cast<HANDLE>(handle)};
    const DWORD first = wake.Valid() ? 0 : 1;
    const DWORD r =
        WaitForMultipleObjects(2 - first, handles + first, FALSE, WaitLimit(milliseconds));
    if (r == WAIT_TIMEOUT) return WaitResult::kTimedOut;
    if (r == WAIT_OBJECT_0 && first == 0) return WaitResult::kWoken;
    if (r == WAIT_OBJECT_0 + 1 - first) return WaitResult::kReadable;
    return WaitResult::kHungUp;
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
