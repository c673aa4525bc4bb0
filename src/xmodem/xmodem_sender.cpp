// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "xmodem/xmodem_sender.h"

#include "DIRir32.h"
#include "common/replace_file.h"
#include "common/tick_timer.h"
#include "xmodem/xmodem_transfer.h"

namespace dirir {

namespace {

constinit XModemTxState txTable[kXModemPorts] = {};

XModemTxState& Tx(XModemFrame& frame) {
    return static_cast<XModemTxState&>(frame);
}

enum class ReadResult { Block, NoMore, Failed };

ReadResult ReadBlock(XModemTxState& tx) {
    if (!tx.file) return ReadResult::NoMore;
    // The block stays in tx.data until the next read, which lets Resend repeat it without moving
    // back in the file.
    size_t got = std::fread(tx.data, 1, kBlockData, tx.file);
    // A file that cannot be read to its end is not reported as sent.
    if (std::ferror(tx.file)) return ReadResult::Failed;
    if (got == 0) return ReadResult::NoMore;
    // The last block still goes out at full length: of a 300-byte file, at 128 bytes a block, the
    // third read gets 44 and 84 fill bytes follow.
    for (size_t i = got; i < size_t(kBlockData); ++i) tx.data[i] = kFill;
    return ReadResult::Block;
}

void SendBlock(XModemTxState& tx) {
    SendByte(tx, kSOH);
    SendByte(tx, tx.blockNumber);
    // Block 1 goes out as 01 FE. The cast drops the upper bits that ~ gains from the promotion to
    // int.
    SendByte(tx, static_cast<uint8_t>(~tx.blockNumber));
    uint8_t sum = 0;
    for (uint8_t b : tx.data) {
        SendByte(tx, b);
        sum = static_cast<uint8_t>(sum + b);
    }
    SendByte(tx, sum);
}

void NextStep(XModemTxState& tx) {
    switch (ReadBlock(tx)) {
        case ReadResult::Block:
            SendBlock(tx);
            // AckWait comes through here too and is not entered again; the deadline is renewed
            // either way.
            if (tx.handler != AckWait) Go(tx, AckWait);
            Arm(tx, tx.ackWait);
            return;
        case ReadResult::NoMore:
            SendByte(tx, kEOT);
            Go(tx, EotAckWait);
            Arm(tx, tx.eotAckWait);
            return;
        case ReadResult::Failed:
            CancelBurst(tx);
            End(tx, XMODEM_ERR_FILE);
            return;
    }
}

void Resend(XModemTxState& tx, int32_t code) {
    if (++tx.retryCount > kRetryLimit) {
        CancelBurst(tx);
        End(tx, code);
        return;
    }
    PurgeTxRx(tx);
    SendBlock(tx);
    Arm(tx, tx.ackWait);
}

void ResendEot(XModemTxState& tx) {
    // A receiver that never answers the EOT had every block acknowledged.
    if (++tx.retryCount > kRetryLimit) {
        End(tx, XMODEM_OK);
        return;
    }
    PurgeTxRx(tx);
    SendByte(tx, kEOT);
    Arm(tx, tx.eotAckWait);
}

void TxTick(int32_t port) {
    XModemTxState& tx = txTable[port];
    if (TickProcess(tx)) FinishTransfer(tx);
}

}  // namespace

void NakWait(XModemFrame& frame, XModemEvent event, uint8_t byte) {
    XModemTxState& tx = Tx(frame);
    if (event == XModemEvent::Byte) {
        if (CancelDetected(tx, byte)) {
            End(tx, XMODEM_ERR_CANCELLED);
        } else if (byte == kNAK) {
            tx.blockNumber = 1;
            NextStep(tx);
        }
        // Anything else, the CRC request 'C' included, is ignored.
    } else if (event == XModemEvent::Timeout) {
        End(tx, XMODEM_ERR_NO_START);
    }
}

void AckWait(XModemFrame& frame, XModemEvent event, uint8_t byte) {
    XModemTxState& tx = Tx(frame);
    if (event == XModemEvent::Byte) {
        if (CancelDetected(tx, byte)) {
            End(tx, XMODEM_ERR_CANCELLED);
        } else if (byte == kACK) {
            // Eight bits wide, so block 255 is followed by 0.
            ++tx.blockNumber;
            tx.blocksSent.store(uint16_t(tx.blocksSent.load() + 1));
            // Reset before NextStep, so that the next block, or the EOT, has its own ten resends.
            tx.retryCount = 0;
            NextStep(tx);
        } else if (byte == kNAK) {
            Resend(tx, XMODEM_ERR_REJECTED);
        }
    } else if (event == XModemEvent::Timeout) {
        Resend(tx, XMODEM_ERR_NO_ANSWER);
    }
}

void EotAckWait(XModemFrame& frame, XModemEvent event, uint8_t byte) {
    XModemTxState& tx = Tx(frame);
    if (event == XModemEvent::Byte) {
        if (CancelDetected(tx, byte)) {
            End(tx, XMODEM_ERR_CANCELLED);
        } else if (byte == kACK) {
            End(tx, XMODEM_OK);
        } else {
            ResendEot(tx);
        }
    } else if (event == XModemEvent::Timeout) {
        ResendEot(tx);
    }
}

XModemTxState& XModemTxRecord(int32_t port) {
    return txTable[port];
}

void XModemTxSetDefaults(XModemTxState& tx) {
    tx.startWait = 60000;
    tx.ackWait = 1000;
    tx.eotAckWait = 1000;
}

int32_t XModemTxSetParam(XModemTxState& tx, int32_t type, int32_t value) {
    switch (type) {
        case XMODEM_TX_START_WAIT:
            tx.startWait = value;
            return 0;
        case XMODEM_TX_ACK_WAIT:
            tx.ackWait = value;
            return 0;
        case XMODEM_TX_EOT_ACK_WAIT:
            tx.eotAckWait = value;
            return 0;
        default:
            return XMODEM_ERR_TYPE;
    }
}

uint16_t XModemBlocksFor(int64_t length) {
    if (length <= 0) return 0;
    // Rounds up: 128 bytes give 1, 129 give 2. The cast keeps the low 16 bits, so a count of 65536
    // becomes 0.
    return static_cast<uint16_t>(length / kBlockData + (length % kBlockData ? 1 : 0));
}

void XModemTxBegin(XModemTxState& tx, int32_t port, std::FILE* file, uint16_t blocksTotal) {
    tx.port = port;
    tx.file = file;
    tx.status.store(1);
    tx.canCount = 0;
    tx.blocksSent.store(0);
    tx.blocksTotal.store(blocksTotal);
    tx.blockNumber = 0;
    tx.retryCount = 0;
    tx.timeout = kNoTimeout;
    Go(tx, NakWait);
    Arm(tx, tx.startWait);
}

namespace {

// Length of an open file from the stream, -1 when it has none (a pipe).
int64_t FileLength(std::FILE* file) {
    if (std::fseek(file, 0, SEEK_END) != 0) return -1;
    long length = std::ftell(file);
    // Back to the first byte, because ReadBlock reads from the current position.
    if (std::fseek(file, 0, SEEK_SET) != 0) return -1;
    return length;
}

}  // namespace

int32_t XModemTxStart(XModemTxState& tx, int32_t port, const char* fileName) {
    StartReset(tx, port);
    tx.blocksSent.store(0);
    tx.blocksTotal.store(0);
    if (!FileNameFits(fileName)) return StartFailed(tx, XMODEM_ERR_FILE);
    tx.file = std::fopen(fileName, "rb");
    if (!tx.file) return StartFailed(tx, XMODEM_ERR_FILE);
    int64_t length = FileLength(tx.file);
    if (length < 0) return StartFailed(tx, XMODEM_ERR_FILE);
    tx.blocksTotal.store(XModemBlocksFor(length));
    if (int32_t rc = StartClaimTick(tx, TxTick); rc != 0) return rc;
    XModemTxBegin(tx, port, tx.file, XModemBlocksFor(length));
    StartWatch(tx);
    return XMODEM_OK;
}

}  // namespace dirir
