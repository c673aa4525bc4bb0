// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The eight XMODEM exports: parameters, file start, abort and status of the
// receiver and the sender of a port index 0..127. Starts, aborts and
// parameters run under the tick lock, so a tick never runs beside them; the
// status queries take no lock.
#include "DIRir32.h"
#include "common/tick_timer.h"
#include "xmodem/xmodem_receiver.h"
#include "xmodem/xmodem_sender.h"
#include "xmodem/xmodem_transfer.h"

using namespace dirir;

// Each export checks the port first, so a bad index reaches neither the lock nor a record. It then
// picks the receiver's or the sender's record of that port and hands it to the parameter, start or
// abort function. A start must also win the port through ClaimDirection, which both directions
// share. The status queries copy single loads from the record into the caller's struct.
extern "C" DIRIR_FN(XModemRxConfig)(int32_t port, int32_t type, int32_t value) noexcept {
    if (CheckXModemPort(port) < 0) return XMODEM_ERR_PORT;
    LockGuard guard(TickLock());
    return XModemRxSetParam(XModemRxRecord(port), type, value);
}

extern "C" DIRIR_FN(XModemRxFileStart)(int32_t port, const char* fileName) noexcept {
    if (CheckXModemPort(port) < 0) return XMODEM_ERR_PORT;
    LockGuard guard(TickLock());
    XModemRxState& rx = XModemRxRecord(port);
    // Claimed before XModemRxStart touches the record, so a refused start leaves a running
    // transfer alone. The lock is held over both calls, so the sender cannot start in between.
    if (!ClaimDirection(rx, port)) return XMODEM_ERR_BUSY;
    return XModemRxStart(rx, port, fileName);
}

extern "C" DIRIR_FN(XModemRxAbort)(int32_t port) noexcept {
    if (CheckXModemPort(port) < 0) return XMODEM_ERR_PORT;
    LockGuard guard(TickLock());
    return AbortTransfer(XModemRxRecord(port));
}

extern "C" DIRIR_FN(XModemRxStatus)(int32_t port, XModemProgress* progress) noexcept {
    if (CheckXModemPort(port) < 0) return XMODEM_ERR_PORT;
    if (!progress) return XMODEM_ERR_ARGUMENT;
    const XModemRxState& rx = XModemRxRecord(port);
    // The loads are separate, so while a transfer runs the status and the count may come from
    // different moments.
    progress->status = rx.status.load();
    // The sender's fields are set to 0, so the caller's struct keeps no old values in them.
    progress->blocksTotal = 0;
    progress->blocksSent = 0;
    progress->blocksReceived = rx.blocksReceived.load();
    return XMODEM_OK;
}

extern "C" DIRIR_FN(XModemTxConfig)(int32_t port, int32_t type, int32_t value) noexcept {
    if (CheckXModemPort(port) < 0) return XMODEM_ERR_PORT;
    LockGuard guard(TickLock());
    return XModemTxSetParam(XModemTxRecord(port), type, value);
}

extern "C" DIRIR_FN(XModemTxFileStart)(int32_t port, const char* fileName) noexcept {
    if (CheckXModemPort(port) < 0) return XMODEM_ERR_PORT;
    LockGuard guard(TickLock());
    XModemTxState& tx = XModemTxRecord(port);
    // A running receiver on the same index refuses this too: while port 5 receives, a send on 5 is
    // busy, but port 6 is not affected.
    if (!ClaimDirection(tx, port)) return XMODEM_ERR_BUSY;
    return XModemTxStart(tx, port, fileName);
}

extern "C" DIRIR_FN(XModemTxAbort)(int32_t port) noexcept {
    if (CheckXModemPort(port) < 0) return XMODEM_ERR_PORT;
    LockGuard guard(TickLock());
    return AbortTransfer(XModemTxRecord(port));
}

extern "C" DIRIR_FN(XModemTxStatus)(int32_t port, XModemProgress* progress) noexcept {
    if (CheckXModemPort(port) < 0) return XMODEM_ERR_PORT;
    if (!progress) return XMODEM_ERR_ARGUMENT;
    const XModemTxState& tx = XModemTxRecord(port);
    progress->status = tx.status.load();
    progress->blocksTotal = tx.blocksTotal.load();
    progress->blocksSent = tx.blocksSent.load();
    progress->blocksReceived = 0;
    return XMODEM_OK;
}
