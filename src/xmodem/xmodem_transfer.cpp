// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The start and the end of a timed transfer, shared by the receiver and the
// sender: the beat and a tick slot claimed before the first byte goes out,
// and every end (the tick, the line watch, an abort) releasing them once.
#include "xmodem/xmodem_transfer.h"

#include "DIRir32.h"
#include "common/tick_timer.h"
#include "xmodem/xmodem_line_watch.h"

namespace dirir {

void FinishTransfer(XModemFrame& frame) {
    StopLineWatch(frame);
    if (frame.settleFile) frame.settleFile(frame);
    if (frame.tickSlot != 0) {
        TickFreeSlot(frame.tickSlot);
        frame.tickSlot = 0;
    }
    if (frame.beatHeld) {
        frame.beatHeld = false;
        TickRelease();
    }
    if (frame.file) {
        std::fclose(frame.file);
        frame.file = nullptr;
    }
}

int32_t StartFailed(XModemFrame& frame, int32_t code) {
    FinishTransfer(frame);
    frame.status.store(code);
    return code;
}

int32_t StartClaimTick(XModemFrame& frame, void (*tick)(int32_t port)) {
    if (int32_t rc = PurgeRx(frame); rc != 0) return StartFailed(frame, rc);
    if (!TickAcquire()) return StartFailed(frame, XMODEM_ERR_NO_TIMER);
    frame.beatHeld = true;
    frame.tickSlot = TickClaimSlot(tick, frame.port, 1, 1);
    if (frame.tickSlot == 0) return StartFailed(frame, XMODEM_ERR_NO_TIMER);
    return 0;
}

int32_t AbortTransfer(XModemFrame& frame) {
    if (!Running(frame)) return XMODEM_ERR_NOT_RUNNING;
    CancelBurst(frame);
    FinishTransfer(frame);
    frame.status.store(XMODEM_ERR_ABORTED);
    return XMODEM_OK;
}

void StartWatch(XModemFrame& frame) {
    StartLineWatch(frame, FinishTransfer);
}

}  // namespace dirir
