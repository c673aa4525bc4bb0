// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "xmodem/xmodem_frame.h"

#include "DIRir32.h"

namespace dirir {

// Drives one XMODEM record through its states, with all access to port and clock going through
// LineOf. TickProcess drains waiting bytes, then sends Tick, then a Timeout that is due, each by
// way of Dispatch to the current handler. Handlers move on with Go, set a deadline with Arm and
// finish with End, after which Running is false and Dispatch no longer calls them.
Line& LineOf(XModemFrame& frame) {
    return frame.line ? *frame.line : PortLayerLine();
}

int32_t PurgeRx(XModemFrame& frame) {
    ++frame.rxPurges;
    return LineOf(frame).ClearRx(frame.port);
}

int32_t PurgeTxRx(XModemFrame& frame) {
    ++frame.rxPurges;
    return LineOf(frame).ClearTxRx(frame.port);
}

void Arm(XModemFrame& frame, int32_t timeout) {
    frame.armTime = LineOf(frame).Now();
    frame.timeout = timeout;
}

void Go(XModemFrame& frame, XModemHandler state) {
    // Stored before Enter runs, so an Enter that calls Go itself leaves the later state in place.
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
    // The exchange succeeds only from 1, so a later End cannot replace the first result.
    int32_t running = 1;
    frame.status.compare_exchange_strong(running, status);
}

void SendByte(XModemFrame& frame, uint8_t byte) {
    LineOf(frame).WriteByte(frame.port, byte);
}

void CancelBurst(XModemFrame& frame) {
    for (int i = 0; i < kCancelBurst; ++i) SendByte(frame, kCAN);
}

bool CancelDetected(XModemFrame& frame, uint8_t byte) {
    if (byte != kCAN) {
        frame.canCount = 0;
        return false;
    }
    // Two CANs in a row are needed, so a single damaged byte does not cancel; CAN, another byte,
    // CAN counts as one.
    return ++frame.canCount >= 2;
}

bool Running(const XModemFrame& frame) {
    return frame.status.load() == 1;
}

int32_t DrainBytes(XModemFrame& frame) {
    Line& line = LineOf(frame);
    // The drain does not look at the status: bytes behind the end of a
    // transfer in the same drain are still read (a second EOT is answered).
    uint8_t bytes[1024];
    int32_t n = 0;
    while (n < kDrainLimit) {
        const uint32_t room = static_cast<uint32_t>(kDrainLimit - n);
        const uint32_t want = room < sizeof bytes ? room : static_cast<uint32_t>(sizeof bytes);
        const int32_t got = line.ReadWaiting(frame.port, bytes, want);
        if (got <= 0) break;
        // A handler that purges changes this counter, which stops the batch. If the 10th of 200
        // bytes purges, n grows by 10, the other 190 are dropped and the line is read again.
        const uint32_t purges = frame.rxPurges;
        bool purged = false;
        for (int32_t i = 0; i < got && !purged; ++i, ++n) {
            Dispatch(frame, XModemEvent::Byte, bytes[i]);
            purged = frame.rxPurges != purges;
        }
        if (!purged && static_cast<uint32_t>(got) < want) break;  // the line had no more
    }
    return n;
}

bool TickProcess(XModemFrame& frame) {
    if (!Running(frame)) return false;
    Line& line = LineOf(frame);
    DrainBytes(frame);
    Dispatch(frame, XModemEvent::Tick);
    // The unsigned difference stays right when the clock wraps: armed at 0xFFFFFFF0 and read at
    // 0x10, 32 ms have passed.
    if (Running(frame) && frame.timeout != kNoTimeout &&
        static_cast<int32_t>(line.Now() - frame.armTime) >= frame.timeout) {
        // Disarmed first, so the handler can arm a new timeout that lasts.
        frame.timeout = kNoTimeout;
        Dispatch(frame, XModemEvent::Timeout);
    }
    return !Running(frame);
}

void StartReset(XModemFrame& frame, int32_t port) {
    frame.port = port;
    frame.tickSlot = 0;
    frame.beatHeld = false;
    frame.file = nullptr;
}

namespace {
// The record (receiver or sender) that last started on each port index.
constinit const XModemFrame* directionOf[kXModemPorts] = {};
}  // namespace

bool ClaimDirection(XModemFrame& frame, int32_t port) {
    const XModemFrame* other = directionOf[port];
    // An ended record may still be listed here, but only a running one blocks the claim.
    if (Running(frame) || (other && Running(*other))) return false;
    directionOf[port] = &frame;
    return true;
}

int32_t CheckXModemPort(int32_t port) {
    return port < 0 || port >= kXModemPorts ? -2 : port;
}

}  // namespace dirir
