// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "xmodem/xmodem_line_watch.h"

#include <mutex>
#include <thread>

#include "common/tick_timer.h"

namespace dirir {

namespace {

void Watch(XModemFrame* frame, Line* line, int32_t port, std::shared_ptr<LineWatch> watch) {
    for (;;) {
        {
            std::lock_guard<std::mutex> waiting(watch->waiting);
            if (watch->stopped.load()) break;
            if (line->Wait(port, watch->wake, kWaitForever) == LineWait::kWoken) break;
        }
        LockGuard guard(TickLock());
        if (watch->stopped.load()) break;
        DrainBytes(*frame);
        if (!Running(*frame)) watch->finish(*frame);
    }
    watch->ended.Set();
}

}  // namespace

void StartLineWatch(XModemFrame& frame, void (*finish)(XModemFrame& frame)) {
    std::shared_ptr<LineWatch> watch;
    // Its own thread, detached: it holds what it uses (the watch record, the
    // line, the transfer record, which outlives it) and leaves at its next
    // wake-up once stopped, so nothing ever waits for it under the tick lock.
    try {
        watch = std::make_shared<LineWatch>();
        if (!watch->wake.Valid()) return;  // it could not be stopped: the beat alone
        watch->finish = finish;
        std::thread(Watch, &frame, &LineOf(frame), frame.port, watch).detach();
    } catch (...) {
        return;
    }
    frame.watch = std::move(watch);
}

void StopLineWatch(XModemFrame& frame) {
    if (!frame.watch || frame.watch->stopped.load()) return;
    frame.watch->stopped.store(true);
    frame.watch->wake.Set();
    // A watch asleep on the port wakes at once; once it is out, it never
    // waits on the port again, so the host may close it as soon as the
    // transfer's end shows.
    std::lock_guard<std::mutex> out(frame.watch->waiting);
}

bool LineWatchEnded(XModemFrame& frame, uint32_t milliseconds) {
    std::shared_ptr<LineWatch> watch;
    {
        LockGuard guard(TickLock());
        watch = frame.watch;
    }
    return !watch || watch->ended.Wait(milliseconds);
}

}  // namespace dirir
