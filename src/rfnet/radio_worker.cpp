// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The worker of an open radio link. It sleeps until the port has bytes, its
// stop event or a kick (a command queued) is set, or the next timer is due;
// then one pass takes the bytes, runs the timers that have run out and the
// acknowledgement supervision. Timers count radio cycles of elapsed time
// (radio_timer.h), so how often the worker wakes changes none of them, and a
// link with nothing armed does not wake at all.
#include "DIRir32.h"
#include "rfnet/rfnet_state.h"

namespace dirir {

namespace {
// More than any line brings between two passes; it keeps a flooding peer
// from holding the worker away from its stop event.
constexpr int32_t kMaxBytesPerPass = 65536;

// Feeds the waiting bytes to the receiver, a batch per read; the number taken.
int32_t TakeBytes(RFnetState& link) {
    uint8_t bytes[1024];
    int32_t taken = 0;
    while (taken < kMaxBytesPerPass) {
        const int32_t got =
            NoteLineResult(link, link.line->ReadWaiting(link.port, bytes, sizeof bytes), false);
        if (got <= 0) break;
        for (int32_t i = 0; i < got; ++i) ReceiveByte(link, bytes[i]);
        taken += got;
        if (got < static_cast<int32_t>(sizeof bytes)) break;  // the line had no more
    }
    return taken;
}

// The earlier of two times on the wrapping clock, seen from now.
void KeepEarlier(bool& any, uint32_t& deadline, uint32_t candidate, uint32_t now) {
    if (!any || static_cast<int32_t>(candidate - now) < static_cast<int32_t>(deadline - now))
        deadline = candidate;
    any = true;
}
}  // namespace

bool RadioPass(RFnetState& link, uint32_t* deadline, bool read) {
    uint32_t now = link.line->Now();
    link.passTime = now;
    if (read) TakeBytes(link);

    if (link.receiveTimer.RunOut(now)) ReceiveTimeout(link);

    LockGuard guard(link.lock);
    // A command queued behind a frame awaiting its acknowledgement on a
    // failed line ends here, without waiting for its reply time.
    if (link.lineFailed) NoteLineResult(link, RFNET_ERR_LINE, false);
    if (link.replyTimer.RunOut(now)) link.commandStatus = -1;
    SuperviseAck(link, now);

    bool any = false;
    uint32_t next = 0;
    if (link.receiveTimer.Running()) KeepEarlier(any, next, link.receiveTimer.Deadline(), now);
    if (link.replyTimer.Running()) KeepEarlier(any, next, link.replyTimer.Deadline(), now);
    // While a negative acknowledgement stands, its retry is what comes next.
    if (link.nakRetryWaiting)
        KeepEarlier(any, next, link.nakRetryAt, now);
    else if (link.ackTimer.Running() && link.ackOutcome == 0)
        KeepEarlier(any, next, link.ackTimer.Deadline(), now);
    if (any && deadline) *deadline = next;
    return any;
}

void RadioWorker(int32_t port) {
    // The worker's own hold: a close that gives up waiting for it leaves the
    // record to it, freed when it lets go here.
    LinkHold link(AcquireLink(port));
    if (!link) return;
    Line& line = *link->line;
    LineWait woke = LineWait::kWoken;  // the first pass looks at everything
    for (;;) {
        // A kick from here on ends the next wait. One during the last pass
        // that is not cleared here ends it at once, and that pass clears it.
        if (woke == LineWait::kWoken) link->wake.Clear();
        if (link->stopEvent.IsSet()) return;
        uint32_t deadline = 0;
        // After a quiet wait (the line watched, nothing came) there is
        // nothing to read.
        bool due = RadioPass(*link, &deadline, woke != LineWait::kQuiet);
        if (link->stopEvent.IsSet()) return;
        uint32_t ms = kWaitForever;
        if (due) {
            int32_t left = static_cast<int32_t>(deadline - line.Now());
            ms = left > 0 ? static_cast<uint32_t>(left) : 0;
        }
        // Without a wake event (no descriptor left) neither a kick nor the
        // stop could end the wait: look again every radio cycle instead.
        if (!link->wake.Valid() && ms > kRadioCycleMs) ms = kRadioCycleMs;
        // Bytes left over by a full pass keep the line readable: the wait
        // returns at once.
        uint32_t start = line.Now();
        woke = line.Wait(link->port, link->wake, ms);
        // A line that cannot be watched (its back-end's fixed cycle, or a
        // peer that has gone) ends the wait early with nothing: there the
        // link keeps its old 40 ms radio cycle instead of waking sooner.
        uint32_t waited = line.Now() - start;
        uint32_t cycle = ms < kRadioCycleMs ? ms : kRadioCycleMs;
        if (woke == LineWait::kTimedOut && waited < cycle && link->wake.Wait(cycle - waited))
            woke = LineWait::kWoken;
        link->wakeUps++;
    }
}

}  // namespace dirir
