/*
 * Drives one transfer record through whichever state handler is installed. Received bytes come
 * first, then Tick, then an expired time-out, and Dispatch routes each by the record's status. A
 * handler ends a transfer by changing that status only; the slot, beat and file stay held until
 * FinishTransfer. A file start runs StartReset before StartClaimTick, because the failure path
 * releases whatever the record says it holds.
 */
#include "xmodem/xmodem_frame.h"

#include "DIRir32.h"
#include "common/tick_timer.h"
#include "xmodem/xmodem_line_watch.h"

namespace dirir {

XModemLine& LineOf(XModemFrame& frame) { return frame.line ? *frame.line : PortLine(); }

void Arm(XModemFrame& frame, int32_t timeout) {
    frame.armTime = LineOf(frame).Now();
    frame.timeout = timeout;
}

// Enter goes straight to the handler, not through Dispatch, so it runs even after End. The old
// deadline stays armed until the caller arms a new one.
void Go(XModemFrame& frame, XModemHandler state) {
    frame.handler = state;
    state(frame, XModemEvent::Enter, 0);
}

void Dispatch(XModemFrame& frame, XModemEvent event, uint8_t byte) {
    if (!Running(frame)) {
        if (event == XModemEvent::Byte && frame.afterEnd) frame.afterEnd(frame, byte);
        return;
    }
    if (frame.handler) frame.handler(frame, event, byte);
}

void End(XModemFrame& frame, int32_t status) {
    int32_t running = 1;
    frame.status.compare_exchange_strong(running, status);
}

void SendByte(XModemFrame& frame, uint8_t byte) { LineOf(frame).TxChar(frame.port, byte); }

void CancelBurst(XModemFrame& frame) {
    for (int i = 0; i < kCancelBurst; ++i) SendByte(frame, kCAN);
}

// Any other byte restarts the count: CAN, 'x', CAN leaves it at 1, while CAN, CAN reaches 2.
bool CancelDetected(XModemFrame& frame, uint8_t byte) {
    if (byte != kCAN) {
        frame.canCount = 0;
        return false;
    }
    return ++frame.canCount >= 2;
}

bool Running(const XModemFrame& frame) {
    return frame.status.load() == 1;
}

int32_t DrainBytes(XModemFrame& frame) {
    XModemLine& line = LineOf(frame);
    // The drain does not look at the status: bytes behind the end of a
    // transfer in the same drain are still read (a second EOT is answered).
    int32_t n = 0;
    for (; n < kDrainLimit && line.GetnRx(frame.port) > 0; ++n) {
        int32_t byte = line.RxChar(frame.port);
        if (byte < 0) break;
        Dispatch(frame, XModemEvent::Byte, static_cast<uint8_t>(byte));
    }
    return n;
}

bool TickProcess(XModemFrame& frame) {
    if (!Running(frame)) return false;
    XModemLine& line = LineOf(frame);
    DrainBytes(frame);
    Dispatch(frame, XModemEvent::Tick);
    // Unsigned subtraction survives the clock's wrap: armed at 0xFFFFFFF0 and read at 0x10, it
    // gives 32 ms elapsed.
    if (Running(frame) && frame.timeout != kNoTimeout &&
        static_cast<int32_t>(line.Now() - frame.armTime) >= frame.timeout) {
        // Disarmed before the handler runs, so a deadline the handler arms is not erased.
        frame.timeout = kNoTimeout;
        Dispatch(frame, XModemEvent::Timeout);
    }
    return !Running(frame);
}

void FinishTransfer(XModemFrame& frame) {
    StopLineWatch(frame);
    // Must precede the fclose below: the receiver's hook clears frame.file when its replacement
    // owns the stream.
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

void StartReset(XModemFrame& frame, int32_t port) {
    frame.port = port;
    frame.tickSlot = 0;
    frame.beatHeld = false;
    frame.file = nullptr;
}

int32_t StartFailed(XModemFrame& frame, int32_t code) {
    FinishTransfer(frame);
    frame.status.store(code);
    return code;
}

int32_t StartClaimTick(XModemFrame& frame, void (*tick)(int32_t port)) {
    if (int32_t rc = LineOf(frame).ClearRxBuffer(frame.port); rc != 0)
        return StartFailed(frame, rc);
    if (!TickAcquire()) return StartFailed(frame, XMODEM_ERR_NO_TIMER);
    // Recorded before the slot is claimed, so a failed claim still releases the beat.
    frame.beatHeld = true;
    frame.tickSlot = TickClaimSlot(tick, frame.port, 1, 1);
    if (frame.tickSlot == 0) return StartFailed(frame, XMODEM_ERR_NO_TIMER);
    return 0;
}

int32_t AbortTransfer(XModemFrame& frame) {
    if (!Running(frame)) return XMODEM_ERR_NOT_RUNNING;
    CancelBurst(frame);
    FinishTransfer(frame);
    // Stored last, so a status query sees 1 until everything is released.
    frame.status.store(XMODEM_ERR_ABORTED);
    return XMODEM_OK;
}

int32_t CheckXModemPort(int32_t port) { return port < 0 || port >= kXModemPorts ? -2 : port; }

}  // namespace dirir
