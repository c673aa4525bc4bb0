// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "common/tick_timer.h"

namespace dirir {

namespace {

constinit TickSlot slots[kTickSlotCount] = {};
constinit int32_t useCount = 0;
constinit uint16_t timerId = 0;

// Each start of the beat gets a generation of its own; a beat thread serves
// ticks only while its generation is the current one, so a stopped thread
// that has not yet noticed can never tick beside its successor.
constinit uint32_t lastGeneration = 0;
constinit std::atomic<uint32_t> currentGeneration{0};

// Slots asked to run between beats, one bit each.
constinit std::atomic<uint32_t> runSoon{0};

// Never destroyed: a beat thread that is still ending may reach them at exit.
// Set to stop the beat thread and to have it serve runSoon.
WakeEvent& BeatWakeEvent() {
    static WakeEvent* event = new WakeEvent;
    return *event;
}

// The calls asked for with TickRunSoon, in slot order (tick lock held).
void RunSoonSlots() {
    const uint32_t due = runSoon.exchange(0);
    for (int32_t i = 0; i < kTickSlotCount; ++i) {
        const TickSlot& slot = slots[i];
        if ((due & (1u << i)) && slot.callback && slot.countdown != 0) slot.callback(slot.argument);
    }
}

WorkerThread& BeatThread() {
    static WorkerThread* thread = new WorkerThread;
    return *thread;
}

void BeatMain(int32_t generation) {
    const uint32_t mine = static_cast<uint32_t>(generation);
    uint32_t next = TickCount() + kTickPeriodMs;
    for (;;) {
        int32_t left = static_cast<int32_t>(next - TickCount());
        if (left > 0 && runSoon.load() == 0) BeatWakeEvent().Wait(static_cast<uint32_t>(left));
        BeatWakeEvent().Clear();
        // Calls asked for between beats may follow each other without a
        // pause: a start or an abort waiting for the lock goes first.
        while (runSoon.load() != 0 && TickLock().Contended()) SleepMs(1);
        LockGuard guard(TickLock());
        if (currentGeneration.load(std::memory_order_relaxed) != mine) return;
        if (static_cast<int32_t>(TickCount() - next) < 0) {
            RunSoonSlots();
            continue;
        }
        TickProc();
        // A beat that was missed altogether (a slow callback, a stalled
        // process) is dropped, not made up in a burst; a late one keeps the
        // pace but leaves at least half a period before the next.
        next += kTickPeriodMs;
        uint32_t now = TickCount();
        if (static_cast<int32_t>(now - next) >= 0) {
            next = now + kTickPeriodMs;
        } else if (static_cast<int32_t>(next - now) < int32_t(kTickPeriodMs / 2)) {
            next = now + kTickPeriodMs / 2;
        }
    }
}

bool BeatStart(uint32_t& generation) {
    do {
        ++lastGeneration;
    } while (static_cast<uint16_t>(lastGeneration) == 0);
    BeatWakeEvent().Clear();
    currentGeneration.store(lastGeneration, std::memory_order_relaxed);
    if (!BeatThread().Start(BeatMain, static_cast<int32_t>(lastGeneration))) {
        currentGeneration.store(0, std::memory_order_relaxed);
        return false;
    }
    generation = lastGeneration;
    return true;
}

int32_t BeatStop() {
    currentGeneration.store(0, std::memory_order_relaxed);
    BeatWakeEvent().Set();
    // Never waits: the release may come from a callback on the beat thread
    // itself, or from a caller holding the tick lock the thread needs to end.
    // The thread leaves at its next wake-up without serving a tick.
    BeatThread().Join(0);
    return 1;
}

}  // namespace

RecursiveLock& TickLock() {
    static RecursiveLock* lock = new RecursiveLock;
    return *lock;
}

void TickReset() {
    LockGuard guard(TickLock());
    for (TickSlot& slot : slots) slot = TickSlot{};
    runSoon = 0;
}

int32_t TickAcquire() {
    LockGuard guard(TickLock());
    if (useCount == 0) {
        uint32_t generation = 0;
        if (!BeatStart(generation)) return 0;
        timerId = static_cast<uint16_t>(generation);
        if (timerId == 0) return 0;
    }
    ++useCount;
    return 1;
}

int32_t TickRelease() {
    LockGuard guard(TickLock());
    if (useCount == 0) return 1;
    if (--useCount > 0) return 1;
    timerId = 0;
    return BeatStop();
}

int32_t TickClaimSlot(TickCallback callback, int32_t argument, int32_t countdown, int32_t reload) {
    LockGuard guard(TickLock());
    for (int32_t i = 0; i < kTickSlotCount; ++i) {
        if (slots[i].callback) continue;
        slots[i] = TickSlot{callback, argument, countdown, reload};
        return i + 1;
    }
    return 0;
}

void TickFreeSlot(int32_t slot) {
    if (slot < 1 || slot > kTickSlotCount) return;
    LockGuard guard(TickLock());
    slots[slot - 1].callback = nullptr;
    runSoon.fetch_and(~(1u << (slot - 1)));
}

void TickRunSoon(int32_t slot) {
    if (slot < 1 || slot > kTickSlotCount) return;
    runSoon.fetch_or(1u << (slot - 1));
    BeatWakeEvent().Set();
}

void TickProc(void*, uint32_t, uintptr_t, uint32_t) {
    LockGuard guard(TickLock());
    for (TickSlot& slot : slots) {
        if (!slot.callback || slot.countdown == 0) continue;
        if (--slot.countdown != 0) continue;
        // Reloaded before the call: the callback may free or claim this slot
        // or others, or release the beat, and the walk goes on.
        slot.countdown = slot.reload;
        TickCallback callback = slot.callback;
        callback(slot.argument);
    }
}

int32_t TickUseCount() {
    LockGuard guard(TickLock());
    return useCount;
}

uint16_t TickTimerId() {
    LockGuard guard(TickLock());
    return timerId;
}

TickSlot TickSlotAt(int32_t slot) {
    if (slot < 1 || slot > kTickSlotCount) return TickSlot{};
    LockGuard guard(TickLock());
    return slots[slot - 1];
}

}  // namespace dirir
