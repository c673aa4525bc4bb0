// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// POSIX system calls of the platform services: heap, thread priority,
// the wake event and the wait on a line, pauses and clocks (the std-based
// parts are in platform_threads.cpp).
#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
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

void HeapFreeBlock(void* block) {
    std::free(block);
}

FineTimer::FineTimer(uint32_t) {}
FineTimer::~FineTimer() {}
int32_t FineTimer::Holders() {
    return 0;
}

void SystemErrorText(int32_t code, char* out, std::size_t size) {
    if (!out || size == 0) return;
    out[0] = '\0';
    if (code == 0) return;
    char text[256];
    // GNU strerror_r may return a static text instead of filling ours.
    const char* found = strerror_r(code, text, sizeof text);
    std::snprintf(out, size, "%s", found ? found : "");
}

bool WorkerThread::SetNormalPriority() {
    if (fault::ThreadPriorityRefused() || !thread_.joinable()) return false;
    sched_param param{};
    param.sched_priority = 0;
    return pthread_setschedparam(thread_.native_handle(), SCHED_OTHER, &param) == 0;
}

WakeEvent::WakeEvent() {
    if (fault::WakeEventRefused()) return;
    const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd >= 0) handle_ = fd;
}

WakeEvent::~WakeEvent() {
    if (Valid()) close(static_cast<int>(handle_));
}

void WakeEvent::Set() {
    // A full counter (never reached in practice) is still a set event.
    const uint64_t one = 1;
    if (Valid()) (void)!write(static_cast<int>(handle_), &one, sizeof one);
}

void WakeEvent::Clear() {
    uint64_t count = 0;
    if (Valid()) (void)!read(static_cast<int>(handle_), &count, sizeof count);
}

namespace {

uint64_t MonotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u;
}

// poll() over the descriptors, restarted after a signal with the time left.
int PollFor(pollfd* fds, nfds_t count, uint32_t milliseconds) {
    const uint64_t until = MonotonicMs() + milliseconds;
    for (;;) {
        int timeout = -1;
        if (milliseconds != kWaitForever) {
            const uint64_t now = MonotonicMs();
            const uint64_t left = until > now ? until - now : 0;
            timeout = left > 60000 ? 60000 : static_cast<int>(left);
        }
        const int r = poll(fds, count, timeout);
        if (r >= 0 || errno != EINTR) {
            // A wait longer than one poll() call goes on.
            if (r == 0 && timeout == 60000) continue;
            return r;
        }
    }
}

}  // namespace

bool WakeEvent::Wait(uint32_t milliseconds) const {
    if (!Valid()) {
        SleepMs(milliseconds == kWaitForever ? 10 : milliseconds);
        return false;
    }
    pollfd fd{static_cast<int>(handle_), POLLIN, 0};
    return PollFor(&fd, 1, milliseconds) > 0;
}

WaitResult WaitReadableOrWake(intptr_t handle, const WakeEvent& wake, uint32_t milliseconds) {
    pollfd fds[2] = {{static_cast<int>(handle), POLLIN | POLLRDHUP, 0},
                     {static_cast<int>(wake.Handle()), POLLIN, 0}};
    const nfds_t count = wake.Valid() ? 2 : 1;
    const int r = PollFor(fds, count, milliseconds);
    if (r < 0) return WaitResult::kHungUp;
    if (count == 2 && (fds[1].revents & POLLIN)) return WaitResult::kWoken;
    const short line = fds[0].revents;
    if (line == 0) return WaitResult::kTimedOut;
    // A peer that has gone (hang-up, end of stream) keeps the descriptor
    // readable for good; only bytes still queued count then.
    if (line & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP)) {
        int queued = 0;
        if ((line & POLLNVAL) || ioctl(static_cast<int>(handle), FIONREAD, &queued) != 0 ||
            queued <= 0)
            return WaitResult::kHungUp;
    }
    return WaitResult::kReadable;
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
