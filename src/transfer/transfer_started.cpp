// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The started transfers: the opening command is sent inside the call, then
// the tick timer service runs TransmitStep or ReceiveStep, one transaction
// each: once per beat, and at once again after a step that moved a block, so
// blocks follow each other as fast as the line ends their transactions.
// Empty polls of a reception still come one per beat. The host follows them
// with QVnetmTransferStatus and stops them with an abort. Starting, stepping
// and aborting run under the tick lock, so a step never runs beside a start
// or an abort.
#include <mutex>

#include "DIRir32.h"
#include "transfer/transfer_begin.h"
#include "transfer/transfer_services.h"

namespace dirir {
namespace {

// Every way out of a started transfer: the file closed, the slot and the beat
// given back, and the result stored before active goes to 0, so a host that
// sees active 0 reads the final result and never a stale 0.
void EndStarted(NetmTransfer& t, int32_t result) {
    // A reception's file takes the PC file's place only after its end block;
    // one that cannot be kept then is not complete.
    if (result == 0 && !IsTransmission(TransferKind(t.kind.load()))) {
        if (!TransferFileKeep(t.file)) result = NETM_TRANSFER_WRITE;
    } else {
        TransferFileClose(t.file);
    }
    const TransferServices& s = Services();
    s.tickFreeSlot(t.timerSlot);
    t.timerSlot = 0;
    s.tickRelease();
    t.result.store(result, std::memory_order_relaxed);
    t.active.store(0, std::memory_order_release);
}

// Removes one waiting message of at most a block's size (the answer to a poll
// of the reception); anything else stays for its owner.
// The next step without waiting for the beat.
void StepSoon(const NetmTransfer& t) {
    const TransferServices& s = Services();
    if (s.tickRunSoon) s.tickRunSoon(t.timerSlot);
}

void DropAnswer(const TransferServices& s, int32_t port) {
    if (s.rxBufCount(port) <= 0) return;
    const int32_t m = s.rxMsgBytes(port);
    if (m < 0 || m > kTransferMaxReceived) return;
    uint8_t message[kTransferMaxReceived + 1];
    s.rxMsg(port, message);
}

int32_t Start(int32_t port, int32_t terminal, const char* fileName, uint32_t fileNumber,
              const char* display, bool transmission) {
    NetmTransfer* t = TransferAt(port);
    if (!t) return -2;
    const TransferServices& s = Services();
    std::lock_guard<RecursiveLock> guard(s.tickLock());
    if (t->active.load()) return NETM_TRANSFER_BUSY;
    t->abortRequest.store(0);
    const TransferKind kind = KindFor(transmission, fileNumber);
    char command[kTransferMaxCommand + 1];
    const int32_t length = BuildStartedOpening(kind, fileNumber, display, command);
    if (length < 0) return NETM_TRANSFER_ARGUMENT;
    t->terminal.store(terminal);
    t->fileNumber = fileNumber;
    t->kind.store(kind);
    if (int32_t rc = BeginTransfer(*t, port, terminal, fileName, kind, command, length); rc != 0) {
        // The record names this transfer now: it must not show the last
        // one's result (a 0 would read as success).
        t->result.store(rc);
        return rc;
    }
    if (transmission) {
        const int64_t size = TransferFileSize(t->file);
        t->totalBlocks.store(
            size < 0 ? 0 : int32_t((size + kTransferBlockBytes - 1) / kTransferBlockBytes));
    }
    t->blocksDone.store(0);
    t->blockState = kMarkerFirst;
    t->emptyPolls = 0;
    t->result.store(0);

    // Without a beat or a slot nothing would ever step the transfer: refuse
    // it rather than report a start that never moves.
    int32_t slot = 0;
    if (s.tickAcquire()) {
        slot = s.tickClaimSlot(transmission ? TransmitStep : ReceiveStep, port, 1, 1);
        if (slot == 0) s.tickRelease();
    }
    if (slot == 0) {
        TransferFileClose(t->file);
        t->result.store(NETM_TRANSFER_NO_TICK);
        return NETM_TRANSFER_NO_TICK;
    }
    t->timerSlot = slot;
    t->active.store(1, std::memory_order_release);
    StepSoon(*t);
    return 0;
}

int32_t Abort(int32_t port) {
    NetmTransfer* t = TransferAt(port);
    if (!t) return -2;
    std::lock_guard<RecursiveLock> guard(Services().tickLock());
    if (!t->active.load()) return NETM_TRANSFER_BUSY;
    t->abortRequest.store(1);
    return 0;
}

}  // namespace

void TransmitStep(int32_t port) {
    NetmTransfer* t = TransferAt(port);
    if (!t || !t->active.load()) return;
    const TransferServices& s = Services();
    uint8_t buffer[kTransferBlockBytes];
    const int32_t n = TransferFileRead(t->file, buffer, kTransferBlockBytes);
    if (n < 0) {
        // A read error is not the end of the file: no end block, so the
        // terminal does not keep a truncated copy as complete.
        EndStarted(*t, t->abortRequest.load() ? NETM_TRANSFER_ABORTED : NETM_TRANSFER_FILE);
        return;
    }
    uint8_t message[kTransferBlockMessageBytes];
    int32_t length;
    if (n > 0 && !t->abortRequest.load()) {
        length = BuildDataBlock(uint8_t(t->blockState), buffer, size_t(n), message);
    } else {
        t->blockState = kMarkerEnd;
        length = BuildEndBlock(message);
    }
    int32_t rc = s.txMsg(port, t->terminal.load(), message, length);
    if (rc == 0) rc = s.waitCom(port);
    if (t->blockState == kMarkerFirst) t->blockState = kMarkerNext;
    if (rc == 0 && t->blockState != kMarkerEnd) {
        t->blocksDone.fetch_add(1);
        StepSoon(*t);
        return;
    }
    EndStarted(*t, t->abortRequest.load() ? NETM_TRANSFER_ABORTED : rc);
}

void ReceiveStep(int32_t port) {
    NetmTransfer* t = TransferAt(port);
    if (!t || !t->active.load()) return;
    const TransferServices& s = Services();
    const int32_t terminal = t->terminal.load();
    if (t->abortRequest.load()) {
        // The answer to our last poll is already waiting: take it out, or the
        // next reception from this terminal would store it as its first block.
        if (t->emptyPolls > 0) DropAnswer(s, port);
        return EndStarted(*t, NETM_TRANSFER_ABORTED);
    }
    const int32_t count = s.rxBufCount(port);
    if (count < 0) return EndStarted(*t, count);
    if (count > 0) {
        t->emptyPolls = 0;
        const int32_t m = s.rxMsgBytes(port);
        if (m < 0) return EndStarted(*t, m);
        if (m > kTransferMaxReceived) return EndStarted(*t, NETM_TRANSFER_PROTOCOL);
        uint8_t message[kTransferMaxReceived + 1];
        if (int32_t rc = s.rxMsg(port, message); rc != 0) return EndStarted(*t, rc);
        ReceivedBlock block;
        if (int32_t rc = ParseReceivedBlock(message, m, terminal, &block); rc != 0)
            return EndStarted(*t, rc);
        if (block.marker == kMarkerEnd) return EndStarted(*t, 0);
        if (TransferFileWrite(t->file, block.data, block.count) < block.count)
            return EndStarted(*t, NETM_TRANSFER_WRITE);
        t->blocksDone.fetch_add(1);
    }
    constexpr int32_t kEmptyPollsTolerated = 10;
    if (t->emptyPolls > kEmptyPollsTolerated) return EndStarted(*t, NETM_TRANSFER_PROTOCOL);
    int32_t rc = s.txMsgPoll(port, terminal);
    if (rc == 0) rc = s.waitCom(port);
    if (rc != 0) return EndStarted(*t, rc);
    ++t->emptyPolls;
    // The poll brought the next block: take it now.
    if (s.rxBufCount(port) > 0) StepSoon(*t);
}

}  // namespace dirir

using dirir::Abort;
using dirir::Start;

extern "C" DIRIR_FN(QVnetmTxProgStart)(int32_t port, int32_t terminal, const char* fileName,
                                       const char* display) noexcept {
    return Start(port, terminal, fileName, 0, display, true);
}

extern "C" DIRIR_FN(QVnetmTxFileStart)(int32_t port, int32_t terminal, const char* fileName,
                                       uint32_t fileNumber, const char* display) noexcept {
    return Start(port, terminal, fileName, fileNumber, display, true);
}

extern "C" DIRIR_FN(QVnetmRxProgStart)(int32_t port, int32_t terminal, const char* fileName,
                                       const char* display) noexcept {
    return Start(port, terminal, fileName, 0, display, false);
}

extern "C" DIRIR_FN(QVnetmRxFileStart)(int32_t port, int32_t terminal, const char* fileName,
                                       uint32_t fileNumber, const char* display) noexcept {
    return Start(port, terminal, fileName, fileNumber, display, false);
}

extern "C" DIRIR_FN(QVnetmTxProgAbort)(int32_t port) noexcept {
    return Abort(port);
}
extern "C" DIRIR_FN(QVnetmTxFileAbort)(int32_t port) noexcept {
    return Abort(port);
}
extern "C" DIRIR_FN(QVnetmRxProgAbort)(int32_t port) noexcept {
    return Abort(port);
}
extern "C" DIRIR_FN(QVnetmRxFileAbort)(int32_t port) noexcept {
    return Abort(port);
}
