// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The wait on a line, for the workers that drive a port (network master,
// radio link, timed transfers): sleep until the port has bytes, the worker's
// wake event is set (its stop, or a kick: new work, a timer armed from
// another thread), or a deadline passes. One call through the port's
// back-end: poll() on the device or socket plus an eventfd on POSIX; on
// Windows WaitForMultipleObjects on the wake event beside a socket event
// (WSAEventSelect) or, for a COM port, beside an overlapped one-byte read
// pending on the device. A wait shorter than the system timer's tick holds a
// 1 ms timer meanwhile (FineTimer).
//
// Usage, one pass per wake-up (kicks come after the change they announce):
//     LineWait w = LineWait::kWoken;
//     for (;;) {
//         if (w != LineWait::kQuiet) ...take the bytes (a bounded number)...
//         ...run the timers...
//         if (w == LineWait::kWoken) wake.Clear();  // a kick from here on ends
//         if (stop) break;                          // the next wait; one before
//         w = WaitOnLine(port, wake, more ? 0 : msToNextDeadline);  // is seen
//     }                                             // by the look that follows
// A set left pending (a kick during a pass) ends the next wait at once, and
// that pass clears it. Any result may be spurious (the bytes were taken by
// someone else, the fallback cycle ended): the caller simply looks again.
#pragma once

#include <cstdint>

#include "common/platform.h"

namespace dirir {

enum class LineWait {
    kBytes,     // bytes have arrived
    kWoken,     // the wake event is set (it stays set until cleared)
    kQuiet,     // the time ran out on a line watched the whole time: nothing came
    kTimedOut,  // the time ran out, or a fallback cycle ended: bytes may be waiting
};

// milliseconds: kWaitForever for no deadline, 0 to only look. A port that is
// not open, or whose line can bring nothing more (the peer has gone), is not
// watched: the wait then sleeps in fixed 10 ms cycles on the wake event alone,
// so a worker never spins on a dead line. Without a wake event (the system
// gave none) no wait lasts longer than one 10 ms cycle.
LineWait WaitOnLine(int32_t port, const WakeEvent& wake, uint32_t milliseconds);

// Test hook: how often a wait on this port index has ended since load.
uint32_t LineWakeups(int32_t port);

}  // namespace dirir
