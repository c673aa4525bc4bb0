#include "xmodem/xmodem_line_watch.h"

#include <thread>

#include "common/tick_timer.h"

namespace dirir {

namespace {

void Watch(XModemFrame* frame, XModemLine* line, int32_t port, std::shared_ptr<LineWatch> watch) {
    bool lingering = false;
    uint32_t lingerEnd = 0;  // on the line's clock
    while (!watch->stopped.load()) {
        uint32_t ms = kWaitForever;
        if (lingering) {
            int32_t left = static_cast<int32_t>(lingerEnd - line->Now());
            if (left <= 0) break;
            ms = static_cast<uint32_t>(left);
        }
        LineWait woke = line->WaitRx(port, watch->wake, ms);
        if (woke == LineWait::kWoken || watch->stopped.load()) break;
        LockGuard guard(TickLock());
        if (watch->stopped.load()) break;
        DrainBytes(*frame);
        if (!lingering && !Running(*frame)) {
            ReleaseTransfer(*frame);
            lingering = true;
            lingerEnd = line->Now() + kTickPeriodMs;
        }
    }
    watch->ended.Set();
}

}  // namespace

void StartLineWatch(XModemFrame& frame) {
    if (FixedCycleEngines()) return;
    std::shared_ptr<LineWatch> watch;
    // Its own thread, detached: it holds what it uses (the watch record, the
    // line, the transfer record, which outlives it) and leaves at its next
    // wake-up once stopped, so nothing ever waits for it under the tick lock.
    try {
        watch = std::make_shared<LineWatch>();
        if (!watch->wake.Valid()) return;  // it could not be stopped: the beat alone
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
