// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Where a delivered text goes: unsolicited texts to the receive buffer,
// replies to the reply store (only the kind the last command expects).
#include <cstring>

#include "rfnet/rfnet_state.h"

namespace dirir {

namespace {
struct Code {
    const char* letters;
    int32_t kind;
};
// Three-letter codes need all three; for the others the third is anything.
constexpr Code kThreeLetter[] = {{"RTS", kKindTermInfo},  {"ITS", kKindTermClear},
                                 {"RRS", kKindRepInfo},   {"IRS", kKindRepClear},
                                 {"ETM", kKindMsgFailed}, {"ETP", kKindPingFailed}};
constexpr Code kTwoLetter[] = {
    {"RV", kKindVersion},   {"TM", kKindTxMsg},    {"TP", kKindTxPing},   {"CP", kKindSetConfig},
    {"VP", kKindGetConfig}, {"CR", kKindSetRadio}, {"VR", kKindGetRadio}, {"RM", kKindRxMsg},
    {"MT", kKindMsgDone},   {"PR", kKindPong},     {"EV", kKindEvent}};

void StoreReply(RFnetState& link, int32_t kind, const uint8_t* data, std::size_t length) {
    MsgRing* store = link.replyStore;
    RingClear(store);
    if (RingBeginWrite(store)) {
        // Bytes beyond the store's 512 are lost.
        for (std::size_t i = 0; i < length && RingPut(store, data[i]); ++i) {
        }
        RingCommitWrite(store);
    }
    link.commandStatus = kind;
    link.replyTimer.Stop();
}
}  // namespace

int32_t ClassifyReply(const uint8_t* text, std::size_t length) {
    if (length >= 3) {
        for (const Code& code : kThreeLetter)
            if (std::memcmp(text, code.letters, 3) == 0) return code.kind;
    }
    if (length >= 2) {
        for (const Code& code : kTwoLetter)
            if (std::memcmp(text, code.letters, 2) == 0) return code.kind;
    }
    return kKindUnknown;
}

void DeliverFrame(RFnetState& link, const uint8_t* data, std::size_t length) {
    int32_t kind = ClassifyReply(data, length);
    LockGuard guard(link.lock);
    if (kind >= kKindRxMsg && kind <= kKindEvent) {
        MsgRing* ring = link.receiveBuffer;
        if (RingFree(ring) < length + 2 || !RingBeginWrite(ring)) return;  // full: dropped
        bool stored = RingPut(ring, static_cast<uint8_t>(length & 0xFF)) &&
                      RingPut(ring, static_cast<uint8_t>(length >> 8));
        for (std::size_t i = 0; stored && i < length; ++i) stored = RingPut(ring, data[i]);
        if (stored) RingCommitWrite(ring);
        return;
    }
    if (kind == kKindUnknown || kind == link.pendingKind) StoreReply(link, kind, data, length);
}

std::size_t CopyReply(RFnetState& link, uint8_t* out, std::size_t capacity) {
    LockGuard guard(link.lock);
    std::size_t length = 0;
    if (!RingBeginRead(link.replyStore)) return 0;
    while (length < capacity) {
        int byte = RingGet(link.replyStore);
        if (byte < 0) break;
        out[length++] = static_cast<uint8_t>(byte);
    }
    return length;  // the read is not committed: the reply stays
}

}  // namespace dirir
