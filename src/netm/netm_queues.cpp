// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The two buffers of a master: submitting messages for the terminals, taking
// the received ones, and the buffer queries.
#include <cstring>

#include "netm/crc16_arc.h"
#include "netm/netm_state.h"

namespace dirir {

int32_t SubmitMessage(NetmState& m, int32_t address, uint8_t kind, const uint8_t* data,
                      uint16_t length) {
    // Sequence numbers and records exist for addresses 0..32 only.
    if (address < 0 || address >= kNetmAddresses) return NETM_BAD_TERMINAL;
    if (length > 0 && !data) return NETM_NULL_POINTER;  // the pointer comes before its length
    if (length > kNetmMaxData) return NETM_TOO_LONG;
    // Outside the lock: a long CRC never holds up the line.
    uint16_t crc = length > 0 ? Crc16Arc(data, length) : 0;

    LockGuard guard(m.lock);
    if (m.closed) return NETM_NOT_OPEN;  // closed since it was looked up
    MsgRing* tx = m.sendBuffer;
    uint32_t need = length > 0 ? length + 6u : 4u;
    if (RingFree(tx) < need || !RingBeginWrite(tx)) return NETM_TX_FULL;
    uint8_t head[4] = {static_cast<uint8_t>(address), kind, static_cast<uint8_t>(length & 0xFF),
                       static_cast<uint8_t>(length >> 8)};
    bool stored = true;
    for (uint8_t b : head) stored = stored && RingPut(tx, b);
    if (length > 0) {
        for (uint16_t i = 0; i < length; ++i) stored = stored && RingPut(tx, data[i]);
        stored = stored && RingPut(tx, static_cast<uint8_t>(crc & 0xFF));
        stored = stored && RingPut(tx, static_cast<uint8_t>(crc >> 8));
    }
    // Every writer holds the master's lock, so the room checked above is there;
    // an uncommitted write is discarded by the next one.
    if (!stored) return NETM_TX_FULL;
    RingCommitWrite(tx);
    // Test and start under one lock: two submitters cannot both start a frame.
    if (m.linkStatus != kLinkBusy) {
        StartNextFrame(m);
        NetmKick(m);  // its time-out is armed: the worker's wait must know
    }
    return NETM_OK;
}

}  // namespace dirir

using namespace dirir;

namespace {
int32_t Submit(int32_t port, int32_t terminal, uint8_t kind) {
    NetmHold m;
    if (int32_t rc = NetmLookup(port, m)) return rc;
    return SubmitMessage(*m, terminal, kind, nullptr, 0);
}

int32_t RingQuery(int32_t port, bool send, int32_t (*query)(MsgRing*)) {
    NetmHold m;
    if (int32_t rc = NetmLookup(port, m)) return rc;
    return query(send ? m->sendBuffer : m->receiveBuffer);
}

int32_t Count(MsgRing* r) {
    return RingCount(r);
}
int32_t Bytes(MsgRing* r) {
    return static_cast<int32_t>(RingUsed(r));
}
int32_t Free(MsgRing* r) {
    return static_cast<int32_t>(RingFree(r));
}
// Opens the oldest received message for reading: its length word, or
// NETM_RX_EMPTY. Nothing is consumed until RingCommitRead.
int32_t OpenOldest(MsgRing* rx) {
    if (RingCount(rx) == 0 || !RingBeginRead(rx)) return NETM_RX_EMPTY;
    int lo = RingGet(rx), hi = RingGet(rx);
    if (lo < 0 || hi < 0) return NETM_RX_EMPTY;
    return lo | (hi << 8);
}
}  // namespace

extern "C" DIRIR_FN(QVnetmTxMsg)(int32_t port, int32_t terminal, const void* data,
                                 int32_t length) noexcept {
    NetmHold m;
    if (int32_t rc = NetmLookup(port, m)) return rc;
    // Only the low 16 bits of the length count.
    return SubmitMessage(*m, terminal, kKindMessage, static_cast<const uint8_t*>(data),
                         static_cast<uint16_t>(length));
}

extern "C" DIRIR_FN(QVnetmTxMsgPoll)(int32_t port, int32_t terminal) noexcept {
    return Submit(port, terminal, kKindPoll);
}

extern "C" DIRIR_FN(QVnetmTxMsgAttention)(int32_t port, int32_t terminal) noexcept {
    return Submit(port, terminal, kKindAttention);
}

extern "C" DIRIR_FN(QVnetmTxMsgStatus)(int32_t port, int32_t terminal) noexcept {
    return Submit(port, terminal, kKindStatus);
}

extern "C" DIRIR_FN(QVnetmTxBufCount)(int32_t port) noexcept {
    return RingQuery(port, true, Count);
}
extern "C" DIRIR_FN(QVnetmTxBufBytes)(int32_t port) noexcept {
    return RingQuery(port, true, Bytes);
}
extern "C" DIRIR_FN(QVnetmTxBufFree)(int32_t port) noexcept {
    return RingQuery(port, true, Free);
}

extern "C" DIRIR_FN(QVnetmTxBufClear)(int32_t port) noexcept {
    NetmHold m;
    if (int32_t rc = NetmLookup(port, m)) return rc;
    // Under the master's lock, so the clear falls between two engine events.
    // The message on the line finishes its current attempt (its commit is then
    // ignored by the ring) but is not sent again.
    LockGuard guard(m->lock);
    RingClear(m->sendBuffer);
    if (m->linkStatus == kLinkBusy) m->sendCleared = true;
    NetmKick(*m);
    return NETM_OK;
}

extern "C" DIRIR_FN(QVnetmRxMsgBytes)(int32_t port) noexcept {
    NetmHold m;
    if (int32_t rc = NetmLookup(port, m)) return rc;
    LockGuard guard(m->lock);
    return OpenOldest(m->receiveBuffer);  // a look only: nothing is consumed
}

extern "C" DIRIR_FN(QVnetmRxMsg)(int32_t port, void* buffer) noexcept {
    NetmHold m;
    if (int32_t rc = NetmLookup(port, m)) return rc;
    if (!buffer) return NETM_NULL_POINTER;
    LockGuard guard(m->lock);
    MsgRing* rx = m->receiveBuffer;
    int32_t length = OpenOldest(rx);
    if (length < 0) return length;
    uint16_t size = static_cast<uint16_t>(length);
    uint8_t* out = static_cast<uint8_t*>(buffer);
    for (uint16_t i = 0; i < size; ++i) {
        int b = RingGet(rx);
        if (b < 0) return NETM_RX_EMPTY;  // only the engine writes, whole messages
        out[i] = static_cast<uint8_t>(b);
    }
    out[size] = 0;
    RingCommitRead(rx);
    return NETM_OK;
}

extern "C" DIRIR_FN(QVnetmRxBufCount)(int32_t port) noexcept {
    return RingQuery(port, false, Count);
}
extern "C" DIRIR_FN(QVnetmRxBufBytes)(int32_t port) noexcept {
    return RingQuery(port, false, Bytes);
}
extern "C" DIRIR_FN(QVnetmRxBufFree)(int32_t port) noexcept {
    return RingQuery(port, false, Free);
}

extern "C" DIRIR_FN(QVnetmRxBufClear)(int32_t port) noexcept {
    NetmHold m;
    if (int32_t rc = NetmLookup(port, m)) return rc;
    // An answer being stored goes too: it is still checked and acknowledged,
    // so the terminal does not send it again, but it is not kept.
    LockGuard guard(m->lock);
    RingClear(m->receiveBuffer);
    NetmEngineStateId state = NetmCurrentState(*m);
    if (state == NetmEngineStateId::kAnswerData || state == NetmEngineStateId::kDataCheck)
        m->dropAnswer = true;
    NetmKick(*m);
    return NETM_OK;
}
