// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The transmit side of the radio link: queueing commands, sending the head
// of the send buffer as a data frame, acknowledgement supervision and
// retransmission, and the acknowledgements the receiver sends.
#include "rfnet/frames.h"

#include <cstring>

#include "DIRir32.h"
#include "rfnet/crc16_xmodem.h"
#include "rfnet/hex_fields.h"
#include "rfnet/rfnet_state.h"

namespace dirir {

std::size_t BuildDataFrame(uint8_t* out, uint8_t seq, const uint8_t* data, uint16_t length) {
    if (data != out + 8 && length > 0) std::memmove(out + 8, data, length);
    out[0] = 'M';
    out[1] = 'D';
    PutHex8(out + 2, seq);
    PutHex16(out + 4, length);
    uint16_t crc = Crc16Update(0, 'D');
    crc = Crc16Update(crc, seq);
    crc = Crc16Update(crc, static_cast<uint8_t>(length & 0xFF));
    crc = Crc16Update(crc, static_cast<uint8_t>(length >> 8));
    crc = Crc16(out + 8, length, crc);
    PutHex16(out + 8 + length, crc);
    return std::size_t(length) + kFrameOverhead;
}

void BuildAckFrame(uint8_t* out, uint8_t type, uint8_t seq) {
    out[0] = 'M';
    out[1] = type;
    PutHex8(out + 2, seq);
    PutHex16(out + 4, Crc16Update(Crc16Update(0, type), seq));
}

namespace {
// Reads the 16-bit length of the oldest message; the read stays open.
bool BeginHead(MsgRing* ring, uint16_t* length) {
    if (RingCount(ring) <= 0 || !RingBeginRead(ring)) return false;
    int lo = RingGet(ring);
    int hi = RingGet(ring);
    if (lo < 0 || hi < 0) return false;
    *length = static_cast<uint16_t>(lo | (hi << 8));
    return true;
}

// Takes the oldest message out of the ring.
void RemoveHead(MsgRing* ring) {
    uint16_t length = 0;
    if (!BeginHead(ring, &length)) return;
    for (uint16_t i = 0; i < length; ++i) {
        if (RingGet(ring) < 0) {
            // The ring holds less than the message claims: it cannot be
            // read message by message any more.
            RingClear(ring);
            return;
        }
    }
    RingCommitRead(ring);
}
}  // namespace

int32_t QueueCommand(RFnetState& link, int32_t kind, const uint8_t* text, uint32_t length) {
    LockGuard guard(link.lock);
    MsgRing* ring = link.sendBuffer;
    if (length > 0xFFFF || RingFree(ring) < length + 2) return RFNET_ERR_TX_FULL;
    if (!RingBeginWrite(ring)) return RFNET_ERR_TX_FULL;
    bool stored = RingPut(ring, static_cast<uint8_t>(length & 0xFF)) &&
                  RingPut(ring, static_cast<uint8_t>(length >> 8));
    for (uint32_t i = 0; stored && i < length; ++i) stored = RingPut(ring, text[i]);
    if (!stored) return RFNET_ERR_TX_FULL;  // the open write is abandoned
    RingCommitWrite(ring);
    link.pendingKind = static_cast<uint8_t>(kind);
    link.commandStatus = kStatusPending;
    link.replyTimer.Arm(kReplyCycles, link.line->Now());
    // Still under the lock, so the worker cannot start the same head between
    // the test and the send.
    if (link.transmitState != kTxAwaitingAck) SendHead(link);
    link.wake.Set();  // timers armed: the worker's next deadline moved
    return 0;
}

int32_t NoteLineResult(RFnetState& link, int32_t result, bool wrote) {
    // Nothing waiting is no failure.
    if (result < 0 && result != -14) {
        link.lineFailed = true;
        int32_t pending = kStatusPending;
        if (link.commandStatus.compare_exchange_strong(pending, RFNET_ERR_LINE))
            link.replyTimer.Stop();
    } else if (wrote) {
        link.lineFailed = false;
    }
    return result;
}

void SendHead(RFnetState& link) {
    LockGuard guard(link.lock);
    MsgRing* ring = link.sendBuffer;
    for (;;) {
        uint16_t length = 0;
        if (!BeginHead(ring, &length)) return;
        if (length + kFrameOverhead > kMaxTxFrame) {
            // Too long for any frame: it would block the queue for good, so
            // it is dropped and the next message goes on.
            link.transmitState = kTxFailed;
            link.headSent = false;
            RemoveHead(ring);
            continue;
        }
        uint8_t* data = link.txFrame + 8;
        for (uint16_t i = 0; i < length; ++i) {
            int byte = RingGet(ring);
            if (byte < 0) {
                RingClear(ring);
                link.transmitState = kTxFailed;
                return;
            }
            data[i] = static_cast<uint8_t>(byte);
        }
        std::size_t size = BuildDataFrame(link.txFrame, link.transmitSeq, data, length);
        // The answer can be back, and taken by the worker, before the write
        // returns: the outcome is cleared first, never after.
        uint8_t standing = link.ackOutcome.exchange(0);
        if (NoteLineResult(link,
                           link.line->Write(link.port, link.txFrame, static_cast<uint32_t>(size)),
                           true) < 0) {
            // Not sent: a negative acknowledgement still stands and triggers
            // the next try; the message stays at the head.
            uint8_t none = 0;
            link.ackOutcome.compare_exchange_strong(none, standing);
            link.transmitState = kTxFailed;
            return;
        }
        uint32_t now = link.line->Now();
        link.transmitState = kTxAwaitingAck;
        link.ackTimer.Arm(kAckCycles, now);
        link.transmissions++;
        link.receiveTimer.Arm(kAfterSendCycles, now);
        link.headSent = true;
        return;
    }
}

void FinishFrame(RFnetState& link, bool acknowledged) {
    LockGuard guard(link.lock);
    // After a send-buffer clear the frame's message is gone already, and
    // the head is a message queued later that must stay.
    if (link.headSent) RemoveHead(link.sendBuffer);
    link.headSent = false;
    link.transmissions = 0;
    link.ackOutcome = 0;
    link.ackTimer.Stop();
    if (acknowledged) {
        uint8_t seq = link.transmitSeq;
        link.transmitSeq = seq == 255 ? 1 : static_cast<uint8_t>(seq + 1);
        link.transmitState = kTxAcknowledged;
    } else {
        link.transmitState = kTxFailed;
    }
    if (RingCount(link.sendBuffer) > 0) SendHead(link);
}

void RetryOrGiveUp(RFnetState& link) {
    LockGuard guard(link.lock);
    // A cleared frame is not resent: the head now is another message.
    if (link.headSent && link.transmissions < link.transmissionLimit &&
        RingCount(link.sendBuffer) > 0)
        SendHead(link);
    else
        FinishFrame(link, false);
}

// An answer is acted on in the pass that brings it. A negative one whose
// resend the port refused stays standing and is tried again once per radio
// cycle, as long as it stands.
void SuperviseAck(RFnetState& link, uint32_t now) {
    LockGuard guard(link.lock);
    uint8_t outcome = link.ackOutcome;
    if (outcome != 'N') link.nakRetryWaiting = false;
    if (!link.ackTimer.Running()) return;
    if (outcome == 'A') {
        FinishFrame(link, true);
    } else if (outcome == 'N') {
        if (link.nakRetryWaiting && static_cast<int32_t>(now - link.nakRetryAt) < 0) return;
        RetryOrGiveUp(link);
        link.nakRetryWaiting = link.ackTimer.Running() && link.ackOutcome == 'N';
        link.nakRetryAt = now + kRadioCycleMs;
    } else if (link.ackTimer.RunOut(now)) {
        RetryOrGiveUp(link);
    }
}

void SendAck(RFnetState& link, uint8_t type) {
    uint8_t frame[kAckFrameSize];
    BuildAckFrame(frame, type, link.rxSeq);
    NoteLineResult(link, link.line->Write(link.port, frame, kAckFrameSize), false);
}

void ClearSendBuffer(RFnetState& link) {
    LockGuard guard(link.lock);
    RingClear(link.sendBuffer);
    link.headSent = false;
}

}  // namespace dirir
