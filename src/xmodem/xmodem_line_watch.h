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
// A transfer the watch sees end is released at once (slot, beat, file); the
// watch then lingers for one beat, handing later bytes to afterEnd, so that a
// repeated EOT close behind the first is still answered, as it was when it
// came within the same beat. A start on the port stops it.
#pragma once

#include <atomic>

#include "common/platform.h"
#include "xmodem/xmodem_frame.h"

namespace dirir {

struct LineWatch {
    WakeEvent wake;  // set to stop the thread
    // Set under the tick lock by the end of the transfer: once the thread
    // sees it (under the same lock) it no longer touches the record.
    std::atomic<bool> stopped{false};
    ManualResetEvent ended;  // the thread has returned
};

// Starts the watch of a running transfer, under the tick lock. Without a
// thread (none could be started, or the benchmarks asked for the old fixed
// beat) the transfer simply runs on the beat alone.
void StartLineWatch(XModemFrame& frame);
// Stops it, under the tick lock; never waits for the thread.
void StopLineWatch(XModemFrame& frame);
// Waits, without the tick lock, until the last watch of the record has
// returned (tests, before their line goes away). True when it has.
bool LineWatchEnded(XModemFrame& frame, uint32_t milliseconds);

}  // namespace dirir
