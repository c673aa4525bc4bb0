// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The worker of an open master. It sleeps on its line: it wakes for bytes,
// its stop event, a kick or the next deadline (the armed time-out or the poll
// tick), and with nothing armed it does not wake at all. A wake-up takes
// every waiting byte in one read and feeds the engine from it. Time-outs and
// the poll interval count 10 ms cycles of elapsed time, passed in by the
// worker, so neither the pattern of wake-ups nor bytes arriving in between
// change their length.
#include "netm/netm_state.h"

namespace dirir {

namespace {

std::atomic<int32_t> gLiveWorkers{0};
std::atomic<uint64_t> gWorkerPasses{0};
// The master whose worker runs on this thread.
thread_local const NetmState* tlsWorkerOf = nullptr;

// Adds the time since the last pass to a running timer (one armed since then
// starts counting at this pass); its whole cycles, kept below "not armed".
uint16_t Credit(uint32_t& ms, bool fresh, uint32_t elapsedMs) {
    if (!fresh) ms = ms + elapsedMs < ms ? UINT32_MAX : ms + elapsedMs;
    const uint32_t cycles = ms / kNetmCycleMs;
    return static_cast<uint16_t>(cycles < kNetmNotArmed ? cycles : kNetmNotArmed - 1u);
}

uint32_t DueIn(bool fresh, uint32_t ms, uint32_t cycles) {
    if (fresh) return 0;
    const uint32_t length = cycles * kNetmCycleMs;
    return length > ms ? length - ms : 0;
}

}  // namespace

void NetmEngineAdvance(NetmState& m, uint32_t elapsedMs) {
    NetmCheckLine(m);
    LockGuard guard(m.lock);
    if (m.timeoutCounter != kNetmNotArmed) {
        m.timeoutCounter = Credit(m.timeoutMs, m.timeoutFresh, elapsedMs);
        if (m.timeoutCounter >= m.timeoutLimit) {
            NetmDisarmTimeout(m);
            if (m.engineState->timeout) m.engineState->timeout(m);
        }
    }
    if (m.pollCounter != kNetmNotArmed) {
        m.pollCounter = Credit(m.pollMs, m.pollFresh, elapsedMs);
        if (m.pollCounter >= m.pollInterval) {
            const uint32_t length = uint32_t(m.pollInterval) * kNetmCycleMs;
            const uint32_t late = m.pollMs - length;
            m.pollCounter = kNetmNotArmed;
            NetmPollTick(m);
            // What this pass came late counts towards the next interval, so
            // the ticks keep their pace (a whole interval missed is dropped).
            if (m.pollCounter == 0 && late < length) {
                m.pollMs = late;
                m.pollCounter = static_cast<uint16_t>(late / kNetmCycleMs);
            }
        }
    }
    // Whatever this pass armed counts from this pass on.
    m.timeoutFresh = false;
    m.pollFresh = false;
}

bool NetmWorkerPass(NetmState& m, uint32_t elapsedMs, bool read) {
    // Bytes before the timers, at most a bounded number in one read: a full
    // read may leave bytes waiting, which end the next wait at once.
    uint8_t bytes[kNetmBytesPerPass];
    const int32_t got = read ? NetmLineRead(m, bytes, sizeof bytes) : 0;
    if (got > 0) NetmEngineBytes(m, bytes, got);
    NetmEngineAdvance(m, elapsedMs);
    return got == kNetmBytesPerPass;
}

uint32_t NetmNextPassMs(NetmState& m) {
    LockGuard guard(m.lock);
    uint32_t next = kWaitForever;
    if (m.timeoutCounter != kNetmNotArmed) {
        const uint32_t due = DueIn(m.timeoutFresh, m.timeoutMs, m.timeoutLimit);
        if (due < next) next = due;
    }
    if (m.pollCounter != kNetmNotArmed) {
        const uint32_t due = DueIn(m.pollFresh, m.pollMs, m.pollInterval);
        if (due < next) next = due;
    }
    return next;
}

void NetmKick(NetmState& m) {
    // The worker's own changes need no kick: it looks at its deadlines after
    // every pass.
    if (tlsWorkerOf != &m) m.wake.Set();
}

int32_t NetmLiveWorkers() {
    return gLiveWorkers.load();
}

uint64_t NetmWorkerPasses() {
    return gWorkerPasses.load(std::memory_order_relaxed);
}

void NetmWorkerMain(int32_t port) {
    // The worker's own hold: a close that gives up waiting for it leaves the
    // record (rings, line) to it, freed when it lets go here.
    NetmHold m(NetmAcquire(port));
    if (!m) return;
    gLiveWorkers.fetch_add(1);
    tlsWorkerOf = m.get();
    uint32_t last = TickCount();
    LineWait woke = LineWait::kWoken;  // the first pass looks at everything
    for (;;) {
        const uint32_t now = TickCount();
        gWorkerPasses.fetch_add(1, std::memory_order_relaxed);
        // After a quiet wait (the line watched, nothing came) there is
        // nothing to read.
        const bool more = NetmWorkerPass(*m, now - last, woke != LineWait::kQuiet);
        last = now;
        // A kick from here on ends the wait below; one made before is seen by
        // NetmNextPassMs. A kick during the pass that is not cleared here ends
        // the wait at once, and the next pass clears it.
        if (woke == LineWait::kWoken) m->wake.Clear();
        if (m->stopEvent.IsSet()) break;
        woke = m->line->Wait(port, m->wake, more ? 0 : NetmNextPassMs(*m));
        if (m->stopEvent.IsSet()) break;
    }
    tlsWorkerOf = nullptr;
    gLiveWorkers.fetch_sub(1);
}

}  // namespace dirir