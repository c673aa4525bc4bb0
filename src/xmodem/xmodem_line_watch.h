// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Each running transfer has a thread of its own that sleeps on the transfer's
// line and hands the bytes to the current state as soon as they arrive, so a
// block is answered (and the next one sent) without waiting for the beat.
// One thread per transfer rather than one for all: the wait on a line
// watches one port, and at most eight timed transfers run at once.
//
// A pass of the watch runs under the tick lock, like a tick, so it never runs
// beside a tick, a start or an abort. It only takes bytes: Tick and the
// time-outs stay with the beat, which keeps counting them in 50 ms beats of
// elapsed time, and the order within a tick (bytes, Tick, time-out) stays.
//
// Every end of a transfer stops its watch before the end shows, and the
// stop waits until the watch is out of its wait on the port: once the status
// has left 1 the library no longer touches the host's port.
#pragma once

#include <atomic>
#include <mutex>

#include "common/platform.h"
#include "xmodem/xmodem_frame.h"

namespace dirir {

struct LineWatch {
    WakeEvent wake;  // set to stop the thread
    // Set under the tick lock by the end of the transfer: once the thread
    // sees it (under the same lock) it no longer touches the record.
    std::atomic<bool> stopped{false};
    std::mutex waiting;                            // held by the thread while it waits on the port
    ManualResetEvent ended;                        // the thread has returned
    void (*finish)(XModemFrame& frame) = nullptr;  // run once the transfer has ended
};

// Starts the watch of a running transfer, under the tick lock; finish runs
// (under the same lock) when a pass sees the transfer ended. Without a thread
// (none could be started) the transfer simply runs on the beat alone.
void StartLineWatch(XModemFrame& frame, void (*finish)(XModemFrame& frame));
// Stops it, under the tick lock: wakes the thread and waits until it is out
// of its wait on the port (never for the thread to end, which may need the
// tick lock first).
void StopLineWatch(XModemFrame& frame);
// Waits, without the tick lock, until the last watch of the record has
// returned (tests, before their line goes away). True when it has.
bool LineWatchEnded(XModemFrame& frame, uint32_t milliseconds);

}  // namespace dirir
