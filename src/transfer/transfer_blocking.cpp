// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The blocking transfers: the whole transfer runs inside the call, one block
// per transaction, with a progress dialog whose abort button (or Esc) stops
// it. They leave the record's status fields alone: QVnetmTransferStatus and
// the abort operations report on started transfers only. They never set the
// active flag, so they do not clear it either: it can only belong to a
// started transfer, whose tick slot would then never be freed.
#include "DIRir32.h"
#include "transfer/transfer_begin.h"
#include "transfer/transfer_dialog.h"
#include "transfer/transfer_services.h"

namespace dirir {
namespace {

// Dialog, caller's window and file, undone in one place on every way out.
struct DialogScope {
    NetmTransfer& t;
    TransferDialog* dialog = nullptr;

    // The dialog is stored in the record before it is shown, and the caller's window is disabled
    // last, once the dialog is up to take its place.
    DialogScope(NetmTransfer& record, int32_t port, int32_t templateId, void* window) : t(record) {
        const TransferServices& s = Services();
        t.callerWindow = window;
        dialog = DialogCreate(templateId, port);
        t.dialog.store(dialog);
        s.centerWindow(DialogWindow(dialog));
        DialogShow(dialog);
        s.enableWindow(window, false);
    }
    ~DialogScope() {
        // The caller's window is enabled before the dialog goes: Windows would otherwise pass the
        // activation to some other window, since a disabled one cannot take it.
        Services().enableWindow(t.callerWindow, true);
        DialogDestroy(dialog);
        t.dialog.store(nullptr);
        t.callerWindow = nullptr;
    }
};

// Sends the file as data blocks and then one end block, waiting for the line after each. Returns
// 0, -2 when the port has no record, or the code that stopped it.
int32_t TxBlocking(void* window, int32_t port, int32_t terminal, const char* fileName,
                   uint32_t fileNumber) {
    NetmTransfer* t = TransferAt(port);
    if (!t) return -2;
    if (t->active.load()) return NETM_TRANSFER_BUSY;
    // Cleared before the opening, so a request left from an earlier transfer does not end this
    // one.
    t->abortRequest.store(0);
    const TransferKind kind = KindFor(true, fileNumber);
    char command[kTransferMaxCommand + 1];
    const int32_t length = BuildBlockingOpening(kind, fileNumber, command);
    // A failed opening returns before any dialog exists, with the caller's window untouched.
    if (int32_t rc = BeginTransfer(*t, port, terminal, fileName, kind, command, length); rc != 0)
        return rc;
    const int64_t size = TransferFileSize(t->file);
    // Rounded up to whole blocks: two full blocks and one byte make 3, an empty file 0. A size
    // that cannot be read shows as 0 and does not stop the transfer.
    const uint32_t total =
        size < 0 ? 0 : uint32_t((size + kTransferBlockBytes - 1) / kTransferBlockBytes);

    // Stays 0 when the loop ends with the end block. It lives outside the scope so that dialog and
    // window are restored before the return.
    int32_t result = 0;
    {
        DialogScope scope(*t, port, kTransmissionTemplate, window);
        DialogSetTitle(scope.dialog, TransferTitle(kind));
        DialogSetNumber(scope.dialog, QVNETM_DIALOG_TX_TERMINAL, uint32_t(terminal));
        DialogSetNumber(scope.dialog, QVNETM_DIALOG_TX_TOTAL, total);
        DialogSetNumber(scope.dialog, QVNETM_DIALOG_TX_BLOCKS, 0);

        const TransferServices& s = Services();
        // The first data block carries its own marker and the later ones kMarkerNext; an empty
        // file sends the end block alone.
        int32_t blockState = kMarkerFirst;
        uint32_t counter = 0;
        uint8_t buffer[kTransferBlockBytes];
        uint8_t message[kTransferBlockMessageBytes];
        for (;;) {
            // The loop holds the caller's thread, so the dialog's messages, its abort button among
            // them, are handled here once per block.
            DialogPumpMessages(scope.dialog);
            const int32_t n = TransferFileRead(t->file, buffer, kTransferBlockBytes);
            if (n < 0) {
                // Not the end of the file: the terminal must not keep a
                // truncated copy as if it were complete.
                result = NETM_TRANSFER_FILE;
                break;
            }
            int32_t messageLength;
            // The end of the file and an abort both lead to the end block; on an abort the bytes
            // just read are not sent.
            if (n > 0 && !t->abortRequest.load()) {
                messageLength = BuildDataBlock(uint8_t(blockState), buffer, size_t(n), message);
            } else {
                blockState = kMarkerEnd;
                messageLength = BuildEndBlock(message);
            }
            int32_t rc = s.txMsg(port, terminal, message, messageLength);
            if (rc == 0) rc = s.waitCom(port);
            if (rc != 0) {
                result = rc;
                break;
            }
            ++counter;
            // Leaves before the display is updated, so the end block is not shown and the count
            // finishes at the number of data blocks sent.
            if (blockState == kMarkerEnd) break;
            blockState = kMarkerNext;
            DialogSetNumber(scope.dialog, QVNETM_DIALOG_TX_BLOCKS, counter);
        }
        // An abort request outranks whatever the loop returned, even a line error or a finished
        // end block.
        if (t->abortRequest.load()) result = NETM_TRANSFER_ABORTED;
        // DialogScope does not close the file; each way out of the loop comes through here.
        TransferFileClose(t->file);
    }
    return result;
}

// One poll after another until the terminal has something for us: 1 when a
// message waits, or the code that ends the transfer.
int32_t PollForMessage(const TransferServices& s, int32_t port, int32_t terminal) {
    // At most ten polls, each with its own wait for the line. An empty buffer means another poll,
    // while an error from any of the three calls is returned at once. The abort request is not
    // looked at between polls.
    constexpr int kPolls = 10;
    for (int poll = 0; poll < kPolls; ++poll) {
        int32_t rc = s.txMsgPoll(port, terminal);
        if (rc == 0) rc = s.waitCom(port);
        if (rc != 0) return rc;
        const int32_t count = s.rxBufCount(port);
        if (count < 0) return count;
        if (count > 0) return 1;
    }
    return NETM_TRANSFER_PROTOCOL;
}

// Polls for one block at a time and writes it to the file until the end block comes. The PC file
// is kept only on that block; every other way out closes it without TransferFileKeep.
int32_t RxBlocking(void* window, int32_t port, int32_t terminal, const char* fileName,
                   uint32_t fileNumber) {
    NetmTransfer* t = TransferAt(port);
    if (!t) return -2;
    if (t->active.load()) return NETM_TRANSFER_BUSY;
    t->abortRequest.store(0);
    const TransferKind kind = KindFor(false, fileNumber);
    char command[kTransferMaxCommand + 1];
    const int32_t length = BuildBlockingOpening(kind, fileNumber, command);
    if (int32_t rc = BeginTransfer(*t, port, terminal, fileName, kind, command, length); rc != 0)
        return rc;

    int32_t result = 0;
    {
        DialogScope scope(*t, port, kReceptionTemplate, window);
        DialogSetTitle(scope.dialog, TransferTitle(kind));
        DialogSetNumber(scope.dialog, QVNETM_DIALOG_RX_TERMINAL, uint32_t(terminal));
        DialogSetNumber(scope.dialog, QVNETM_DIALOG_RX_BLOCKS, 0);

        const TransferServices& s = Services();
        uint32_t counter = 0;
        uint8_t message[kTransferMaxReceived + 1];
        for (;;) {
            DialogPumpMessages(scope.dialog);
            // Unlike a transmission, an abort here sends the terminal nothing and just stops
            // polling.
            if (t->abortRequest.load()) {
                result = NETM_TRANSFER_ABORTED;
                break;
            }
            // Success is 1 here, not 0, so a result of 0 must not be taken for a waiting message.
            if (int32_t rc = PollForMessage(s, port, terminal); rc != 1) {
                result = rc;
                break;
            }
            const int32_t m = s.rxMsgBytes(port);
            // rxMsg is given no buffer size, so the length has to be checked before it copies into
            // message.
            if (m < 0 || m > kTransferMaxReceived) {
                result = m < 0 ? m : NETM_TRANSFER_PROTOCOL;
                break;
            }
            if (int32_t rc = s.rxMsg(port, message); rc != 0) {
                result = rc;
                break;
            }
            ReceivedBlock block;
            if (int32_t rc = ParseReceivedBlock(message, m, terminal, &block); rc != 0) {
                result = rc;
                break;
            }
            if (block.marker == kMarkerEnd) {
                // The transfer counts as complete only if the file could be kept.
                result = TransferFileKeep(t->file) ? 0 : NETM_TRANSFER_WRITE;
                break;
            }
            // A short write, as on a full disk, ends the transfer like a failed one.
            if (TransferFileWrite(t->file, block.data, block.count) < block.count) {
                result = NETM_TRANSFER_WRITE;
                break;
            }
            DialogSetNumber(scope.dialog, QVNETM_DIALOG_RX_BLOCKS, ++counter);
        }
        TransferFileClose(t->file);
        // The result is already settled: an abort that comes after the end block does not change
        // it, and the request is dropped.
        t->abortRequest.store(0);
    }
    return result;
}

}  // namespace
}  // namespace dirir

using dirir::RxBlocking;
using dirir::TxBlocking;

// A program is file number 0 to TxBlocking, so QVnetmTxFile with number 0 does the same.
extern "C" DIRIR_FN(QVnetmTxProg)(void* window, int32_t port, int32_t terminal,
                                  const char* fileName) noexcept {
    return TxBlocking(window, port, terminal, fileName, 0);
}

extern "C" DIRIR_FN(QVnetmTxFile)(void* window, int32_t port, int32_t terminal,
                                  const char* fileName, uint32_t fileNumber) noexcept {
    return TxBlocking(window, port, terminal, fileName, fileNumber);
}

// The same holds for receiving: number 0 stands for the program, also through QVnetmRxFile.
extern "C" DIRIR_FN(QVnetmRxProg)(void* window, int32_t port, int32_t terminal,
                                  const char* fileName) noexcept {
    return RxBlocking(window, port, terminal, fileName, 0);
}

extern "C" DIRIR_FN(QVnetmRxFile)(void* window, int32_t port, int32_t terminal,
                                  const char* fileName, uint32_t fileNumber) noexcept {
    return RxBlocking(window, port, terminal, fileName, fileNumber);
}
