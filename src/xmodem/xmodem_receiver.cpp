// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "xmodem/xmodem_receiver.h"

#include "DIRir32.h"
#include "common/tick_timer.h"
#include "xmodem/xmodem_transfer.h"

namespace dirir {

namespace {

constinit XModemRxState rxTable[kXModemPorts] = {};

XModemRxState& Rx(XModemFrame& frame) {
    return static_cast<XModemRxState&>(frame);
}

bool ErrorStep(XModemRxState& rx) {
    return ++rx.errorCount > rx.errorLimit;
}

bool BlockSound(const uint8_t* b) {
    if (b[0] != static_cast<uint8_t>(~b[1])) return false;
    uint8_t sum = 0;
    for (int32_t i = 0; i < kBlockData; ++i) sum = static_cast<uint8_t>(sum + b[2 + i]);
    return sum == b[2 + kBlockData];
}

// A block is acknowledged only once the system has taken it: a block that
// cannot be stored must not be reported to the sender as received.
bool WriteBlock(XModemRxState& rx) {
    if (!rx.file) return false;
    if (std::fwrite(rx.blockBuffer + 2, 1, kBlockData, rx.file) != size_t(kBlockData)) return false;
    return std::fflush(rx.file) == 0;
}

// At the sender's EOT the received file takes the named file's place, before
// the EOT is answered: a file that cannot be kept is not acknowledged.
// A record driven with a stream of its own (tests) keeps that stream.
bool KeepFile(XModemRxState& rx) {
    if (!rx.replacement.IsOpen()) return true;
    rx.file = nullptr;
    return rx.replacement.Commit();
}

// Any other end leaves the named file as it was.
void DropFile(XModemRxState& rx) {
    if (!rx.replacement.IsOpen()) return;
    rx.file = nullptr;
    rx.replacement.Discard();
}

void EndOfFile(XModemRxState& rx) {
    if (KeepFile(rx)) {
        SendByte(rx, kACK);
        End(rx, XMODEM_OK);
    } else {
        CancelBurst(rx);
        End(rx, XMODEM_ERR_WRITE);
    }
}

// After the end only a repeated EOT is still answered, and only when the
// transfer completed: the sender may not have seen the first ACK.
void RxAfterEnd(XModemFrame& frame, uint8_t byte) {
    if (byte == kEOT && frame.status.load() == XMODEM_OK) SendByte(frame, kACK);
}

// Both purges: each byte restarts the quiet time and a second CAN in a row
// still cancels; once the line is quiet, `next` awaits a header for `wait`.
void PurgeStep(XModemRxState& rx, XModemEvent event, uint8_t byte, XModemHandler next,
               int32_t wait) {
    if (event == XModemEvent::Byte) {
        if (CancelDetected(rx, byte)) {
            End(rx, XMODEM_ERR_CANCELLED);
            return;
        }
        PurgeRx(rx);
        Arm(rx, rx.quietTime);
    } else if (event == XModemEvent::Timeout) {
        Go(rx, next);
        Arm(rx, wait);
    }
}

void RxTick(int32_t port) {
    XModemRxState& rx = rxTable[port];
    if (TickProcess(rx)) FinishTransfer(rx);
}

}  // namespace

void FirstHeaderWait(XModemFrame& frame, XModemEvent event, uint8_t byte) {
    XModemRxState& rx = Rx(frame);
    switch (event) {
        case XModemEvent::Enter:
            SendByte(rx, kNAK);
            return;
        case XModemEvent::Byte:
            if (CancelDetected(rx, byte)) {
                End(rx, XMODEM_ERR_CANCELLED);
            } else if (byte == kEOT) {
                EndOfFile(rx);
            } else if (byte == kSOH) {
                Go(rx, BlockBody);
                Arm(rx, rx.blockTime);
            } else {
                PurgeRx(rx);
                if (ErrorStep(rx)) {
                    CancelBurst(rx);
                    End(rx, XMODEM_ERR_NO_HEADER);
                }
                Go(rx, FirstHeaderPurge);
                Arm(rx, rx.quietTime);
            }
            return;
        case XModemEvent::Timeout:
            if (ErrorStep(rx)) End(rx, XMODEM_ERR_NO_HEADER);
            SendByte(rx, kNAK);
            Arm(rx, rx.startNakInterval);
            return;
        case XModemEvent::Tick:
            return;
    }
}

// While purging, a header is still awaited: a CAN behind a single CAN that
// the purge did not swallow completes the cancel (the count of CANs in a row
// survives the purge and the quiet time).
void FirstHeaderPurge(XModemFrame& frame, XModemEvent event, uint8_t byte) {
    XModemRxState& rx = Rx(frame);
    PurgeStep(rx, event, byte, FirstHeaderWait, rx.startNakInterval);
}

void BlockBody(XModemFrame& frame, XModemEvent event, uint8_t byte) {
    XModemRxState& rx = Rx(frame);
    if (event == XModemEvent::Byte) {
        if (rx.blockLength >= kBlockBytes) rx.blockLength = 0;
        rx.blockBuffer[rx.blockLength++] = byte;
        if (rx.blockLength < kBlockBytes) return;
        PurgeRx(rx);
        rx.blockLength = 0;
        if (BlockSound(rx.blockBuffer) && rx.blockBuffer[0] == rx.expectedBlock) {
            if (!WriteBlock(rx)) {
                CancelBurst(rx);
                End(rx, XMODEM_ERR_WRITE);
                return;
            }
            SendByte(rx, kACK);
            ++rx.expectedBlock;
            rx.blocksReceived.store(uint16_t(rx.blocksReceived.load() + 1));
            rx.errorCount = 0;
        } else if (ErrorStep(rx)) {
            CancelBurst(rx);
            End(rx, XMODEM_ERR_BAD_BLOCKS);
            return;
        } else {
            SendByte(rx, kNAK);
        }
        Go(rx, HeaderWait);
        Arm(rx, rx.blockWait);
    } else if (event == XModemEvent::Timeout) {
        if (ErrorStep(rx)) {
            CancelBurst(rx);
            End(rx, XMODEM_ERR_BAD_BLOCKS);
        }
        rx.blockLength = 0;
        PurgeRx(rx);
        SendByte(rx, kNAK);
        Go(rx, HeaderWait);
        Arm(rx, rx.blockWait);
    }
}

void HeaderWait(XModemFrame& frame, XModemEvent event, uint8_t byte) {
    XModemRxState& rx = Rx(frame);
    if (event == XModemEvent::Byte) {
        if (CancelDetected(rx, byte)) {
            End(rx, XMODEM_ERR_CANCELLED);
        } else if (byte == kEOT) {
            EndOfFile(rx);
        } else if (byte == kSOH) {
            Go(rx, BlockBody);
            Arm(rx, rx.blockTime);
        } else {
            if (ErrorStep(rx)) {
                CancelBurst(rx);
                End(rx, XMODEM_ERR_NO_HEADER);
            }
            Go(rx, HeaderPurge);
            Arm(rx, rx.quietTime);
        }
    } else if (event == XModemEvent::Timeout) {
        End(rx, XMODEM_ERR_NO_HEADER);
    }
}

void HeaderPurge(XModemFrame& frame, XModemEvent event, uint8_t byte) {
    XModemRxState& rx = Rx(frame);
    PurgeStep(rx, event, byte, HeaderWait, rx.blockWait);
}

XModemRxState& XModemRxRecord(int32_t port) {
    return rxTable[port];
}

void XModemRxSetDefaults(XModemRxState& rx) {
    rx.startNakInterval = 10000;
    rx.blockWait = 10000;
    rx.quietTime = 500;
    rx.blockTime = 10000;
    rx.errorLimit = 10;
}

int32_t XModemRxSetParam(XModemRxState& rx, int32_t type, int32_t value) {
    switch (type) {
        case XMODEM_RX_START_NAK_INTERVAL:
            rx.startNakInterval = value;
            return 0;
        case XMODEM_RX_BLOCK_WAIT:
            rx.blockWait = value;
            return 0;
        case XMODEM_RX_QUIET_TIME:
            rx.quietTime = value;
            return 0;
        case XMODEM_RX_BLOCK_TIME:
            rx.blockTime = value;
            return 0;
        case XMODEM_RX_ERROR_LIMIT:
            rx.errorLimit = static_cast<uint16_t>(value);
            return 0;
        default:
            return XMODEM_ERR_TYPE;
    }
}

void XModemRxBegin(XModemRxState& rx, int32_t port, std::FILE* file) {
    rx.port = port;
    rx.file = file;
    rx.status.store(1);
    rx.errorCount = 0;
    rx.blockLength = 0;
    rx.blocksReceived.store(0);
    rx.expectedBlock = 1;
    rx.canCount = 0;
    rx.timeout = kNoTimeout;
    rx.afterEnd = RxAfterEnd;
    rx.settleFile = [](XModemFrame& frame) { DropFile(Rx(frame)); };
    Go(rx, FirstHeaderWait);
    Arm(rx, rx.startNakInterval);
}

int32_t XModemRxStart(XModemRxState& rx, int32_t port, const char* fileName) {
    StartReset(rx, port);
    rx.errorCount = 0;
    rx.blocksReceived.store(0);
    if (!rx.replacement.Create(fileName)) return StartFailed(rx, XMODEM_ERR_FILE);
    if (int32_t rc = StartClaimTick(rx, RxTick); rc != 0) {
        rx.replacement.Discard();
        return rc;
    }
    XModemRxBegin(rx, port, rx.replacement.Stream());
    StartWatch(rx);
    return XMODEM_OK;
}

}  // namespace dirir
