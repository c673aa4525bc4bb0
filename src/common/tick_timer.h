// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Tick timer service: one 50 ms beat shared by every timed transfer, and a
// table of 8 slots, each a callback with its argument and its own divider of
// the beat.
//
// Users acquire the beat, claim a slot (callback, port index, 1, 1) and stop
// with TickFreeSlot then TickRelease, also from inside their callback.
//
// The beat is a tick thread of the library's own (on Windows too, so timed
// work needs no message loop on the host's thread). It runs TickProc
// once per beat under the tick lock; the exported calls that start or stop
// timed work take the same lock, so a tick never runs beside them. Status
// queries must not take it.
#pragma once

#include <cstdint>

#include "common/platform.h"

namespace dirir {

using TickCallback = void (*)(int32_t argument);

struct TickSlot {
    TickCallback callback;  // nullptr: slot free
    int32_t argument;       // passed on every call
    int32_t countdown;      // beats left until the next call; 0: idle, never called
    int32_t reload;         // countdown after each call; 0: a one-time call
};

constexpr int32_t kTickSlotCount = 8;
constexpr uint32_t kTickPeriodMs = 50;

// Empties all 8 slots; the use count and the timer identifier stay.
void TickReset();
// 1, or 0 when the beat cannot be started (the use count then stays 0).
int32_t TickAcquire();
// 1, or the result of stopping the beat when this release ends the last use.
int32_t TickRelease();
// Slot number 1..8, or 0 when all slots are taken.
int32_t TickClaimSlot(TickCallback callback, int32_t argument, int32_t countdown, int32_t reload);
// Frees slot 1..8; any other number changes nothing.
void TickFreeSlot(int32_t slot);
// Asks for one more call of slot 1..8 as soon as the beat thread is free,
// between beats and under the tick lock: work that can go on at once (the
// next block of a started transfer) need not wait for the beat. The beat and
// its order stay as they are; freeing the slot withdraws the request.
void TickRunSoon(int32_t slot);
// One beat: serves the slots in order 1..8. Shaped like a timer procedure;
// its arguments are ignored.
void TickProc(void* window = nullptr, uint32_t message = 0, uintptr_t timerId = 0,
              uint32_t time = 0);

// The lock every tick runs under. Exported calls that start, stop or change
// timed work take it (it is recursive, so a callback may call them too).
RecursiveLock& TickLock();

// Inspection for tests and tools.
int32_t TickUseCount();
uint16_t TickTimerId();  // 0 while the beat is stopped
TickSlot TickSlotAt(int32_t slot);

}  // namespace dirir
