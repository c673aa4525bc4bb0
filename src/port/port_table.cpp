// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "port/port_table.h"

namespace dirir {

namespace {
ComPort gPorts[kPortCount];
}  // namespace

ComPort& PortAt(int32_t port) {
    return gPorts[port];
}

// The use count and the open flag are sequentially consistent: a call either
// sees the port still open before the close looks at the count (and the close
// then waits for it), or sees it closed.
PortUse::PortUse(ComPort& p) : p_(p) {
    p_.users.fetch_add(1);
    open_ = p_.open.load() != 0;
}

PortUse::~PortUse() {
    if (p_.users.fetch_sub(1) == 1 && p_.closing.load()) p_.usersDone.Announce();
}

void RetirePort(ComPort& p) {
    p.closing.store(true);
    p.open.store(0);
    {
        // A worker that registers after this sees closing and does not sleep.
        std::lock_guard<std::mutex> guard(p.waitersLock);
        // Setting a worker's wake event only makes it look again.
        for (const WakeEvent* w : p.waiters)
            if (w) const_cast<WakeEvent*>(w)->Set();
    }
    while (!p.usersDone.WaitFor(1000, [&p] { return p.users.load() == 0; })) {
    }
}

void RetireDone(ComPort& p) {
    p.closing.store(false);
}

LineWaiter::LineWaiter(ComPort& p, const WakeEvent& wake) : p_(p) {
    std::lock_guard<std::mutex> guard(p.waitersLock);
    if (p.closing.load()) return;
    for (int i = 0; i < kLineWaiters; ++i) {
        if (!p.waiters[i]) {
            p.waiters[i] = &wake;
            slot_ = i;
            return;
        }
    }
}

LineWaiter::~LineWaiter() {
    if (slot_ < 0) return;
    std::lock_guard<std::mutex> guard(p_.waitersLock);
    p_.waiters[slot_] = nullptr;
}

void AddDriverCounts(ComPort& p, const uint32_t (&now)[kDriverCounters]) {
    // The flag each counter stands for.
    static constexpr int32_t kFlag[kDriverCounters] = {
        COM_LINE_RXOVER, COM_LINE_OVERRUN, COM_LINE_PARITY, COM_LINE_FRAME, COM_LINE_BREAK};
    int32_t flags = 0;
    for (int i = 0; i < kDriverCounters; ++i) {
        uint32_t seen = p.serial.driverCounts[i].load(std::memory_order_relaxed);
        // Counters wrap: compare by signed difference.
        while (static_cast<int32_t>(now[i] - seen) > 0) {
            if (p.serial.driverCounts[i].compare_exchange_weak(seen, now[i])) {
                flags |= kFlag[i];
                break;
            }
        }
    }
    if (flags) p.lineErrors.fetch_or(flags);
}

}  // namespace dirir
