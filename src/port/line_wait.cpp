// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "port/line_wait.h"

#include <atomic>

#include "port/port_backend.h"
#include "port/port_table.h"

namespace dirir {

namespace {

std::atomic<uint32_t> gWakeups[kPortCount];

WaitResult WaitOn(int32_t port, const WakeEvent& wake, uint32_t milliseconds) {
    // Without an event nothing could end the wait early: look every cycle.
    if (!wake.Valid() && milliseconds > kFixedCycleMs) milliseconds = kFixedCycleMs;
    if (!ValidPortIndex(port)) return FixedCycleWait(wake, milliseconds);
    ComPort& p = PortAt(port);
    WaitResult r = WaitResult::kHungUp;
    {
        // The descriptor is not closed under the sleep: the close waits for
        // this use, and wakes the sleep first.
        PortUse use(p);
        if (use.Open()) {
            LineWaiter waiter(p, wake);
            FineTimer fine(milliseconds);
            if (waiter.Registered()) r = BackendFor(p).waitRx(p, wake, milliseconds);
        }
    }
    if (r == WaitResult::kHungUp) {
        FineTimer fine(milliseconds);
        r = FixedCycleWait(wake, milliseconds);
    }
    gWakeups[port].fetch_add(1, std::memory_order_relaxed);
    return r;
}

}  // namespace

LineWait WaitOnLine(int32_t port, const WakeEvent& wake, uint32_t milliseconds) {
    switch (WaitOn(port, wake, milliseconds)) {
        case WaitResult::kReadable:
            return LineWait::kBytes;
        case WaitResult::kWoken:
            return LineWait::kWoken;
        case WaitResult::kTimedOut:
            return LineWait::kQuiet;
        default:
            return LineWait::kTimedOut;
    }
}

uint32_t LineWakeups(int32_t port) {
    return ValidPortIndex(port) ? gWakeups[port].load(std::memory_order_relaxed) : 0;
}

}  // namespace dirir
