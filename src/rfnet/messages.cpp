// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Messages and pings to radio terminals, the texts the base station sends on
// its own, the two buffers, and terminal and repeater information.
#include <cstdio>
#include <cstring>

#include "rfnet/hex_fields.h"
#include "rfnet/rfnet_state.h"
#include "rfnet/rfnet_texts.h"
#include "rfnet/text_scan.h"

namespace dirir {

namespace {
// Turns messages, pings and information requests into command texts for the base station, and its
// texts back into records. Outgoing calls take a hold on the link through CheckLink, build the
// text on the stack and pass it to QueueCommand, which stores it and may send it at once. A
// received text lies in the receive buffer behind a two-byte length, low byte first; RFnetRxMsg
// copies it out under the link's lock and parses it after letting the lock go. The remaining calls
// measure or clear the two buffers.
constexpr std::size_t kMaxDecoded = 130;

// Writes no closing zero. The longest 64-bit value takes 20 characters with its sign, so 24 leave
// room for the zero snprintf adds.
std::size_t PutDecimal(uint8_t* out, int64_t value) {
    char digits[24];
    int n = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(value));
    std::memcpy(out, digits, std::size_t(n));
    return std::size_t(n);
}

// The quoted message of "RM", from pos (just past the opening quote).
// Returns false when a hex escape has a digit other than 0-9, A-F.
bool DecodeQuoted(const TextView& view, std::size_t pos, RFnetRxMsgRec* message) {
    bool clean = true;
    std::size_t count = 0;
    // The limit leaves the closing zero at data[130] at the latest, so data needs 131 bytes.
    // Whatever follows the 130th decoded byte is dropped and its escapes are not checked.
    while (pos < view.end && count < kMaxDecoded) {
        uint8_t c = view.text[pos];
        if (c == '"') break;
        if (c != '\\') {
            message->data[count++] = c;
            ++pos;
            continue;
        }
        if (pos + 1 >= view.end) {  // a backslash that ends the text stands for itself
            message->data[count++] = c;
            ++pos;
            continue;
        }
        uint8_t next = view.text[pos + 1];
        pos += 2;
        if (next != 'x' && next != 'X') {
            // \" and \\ give the second character; so does any other pair.
            message->data[count++] = next;
            continue;
        }
        // Two digits; a digit in lower case still gives its value, but
        // makes the message malformed. A character that is no hex digit is
        // not taken, so a closing quote still ends the message.
        unsigned value = 0;
        // \x4A gives the byte 0x4A; \x4a gives the same byte but clears clean. In \x5" the quote
        // stops the loop after one digit, so the byte is 5, clean is cleared and the quote ends
        // the message.
        int digits = 0;
        for (; digits < 2 && pos < view.end; ++digits) {
            uint8_t d = view.text[pos];
            int v = HexDigitValue(d);
            if (v < 0) break;
            if (d >= 'a' && d <= 'f') clean = false;
            value = value * 16 + unsigned(v);
            ++pos;
        }
        if (digits < 2) clean = false;
        message->data[count++] = static_cast<uint8_t>(value);
    }
    message->data[count] = 0;
    message->count = static_cast<int32_t>(count);
    return clean;
}

// The code must be exactly four characters, its blank included, and limit itself is allowed. "RTS
// " with 12 is queued as the six bytes RTS 12.
int32_t QueueNumbered(int32_t port, const char* code, int32_t number, int32_t limit, int32_t kind) {
    LinkHold link;
    if (int32_t rc = CheckLink(port, link)) return rc;
    if (number < 0 || number > limit) return RFNET_ERR_NUMBER;
    uint8_t text[16];
    std::memcpy(text, code, 4);
    std::size_t length = 4 + PutDecimal(text + 4, number);
    return QueueCommand(*link, kind, text, uint32_t(length));  // no CR after these four
}

int32_t QueueMessage(int32_t port, bool ping, int32_t terminal, const void* data, int32_t length) {
    LinkHold link;
    if (int32_t rc = CheckLink(port, link)) return rc;
    // Only the low 16 bits of the length count: 65536 is taken as 0. Null data is accepted when
    // the count is 0.
    uint32_t count = uint32_t(length) & 0xFFFF;
    if (!data && count > 0) return RFNET_ERR_NULL;
    uint8_t text[kTextWorkArea];
    int32_t size =
        EncodeMessageText(ping, terminal, static_cast<const uint8_t*>(data), count, text);
    if (size < 0) return size;
    return QueueCommand(*link, ping ? kKindTxPing : kKindTxMsg, text, uint32_t(size));
}

// The hold lasts until the query has returned, so a close on another thread cannot free the record
// under it. When CheckLink fails, its code is returned and the query does not run.
template <typename Query>
int32_t WithLink(int32_t port, Query query) {
    LinkHold link;
    if (int32_t rc = CheckLink(port, link)) return rc;
    return query(*link);
}
}  // namespace

// The output must have room for kTextWorkArea bytes. A message to terminal 5 holding A, a quote
// and a CR becomes TM 5,"A\"\x0D" and a CR, 15 bytes in all. On RFNET_ERR_TOO_LONG the output
// holds an unfinished text.
int32_t EncodeMessageText(bool ping, int32_t terminal, const uint8_t* data, uint32_t length,
                          uint8_t* out) {
    std::size_t pos = 0;
    std::memcpy(out, ping ? "TP " : "TM ", 3);
    pos = 3 + PutDecimal(out + 3, terminal);
    out[pos++] = ',';
    out[pos++] = '"';
    for (uint32_t i = 0; i < length; ++i) {
        uint8_t c = data[i];
        // Bytes from 0x20 to 0x7F other than the quote and the backslash go out unchanged.
        std::size_t need = (c == '"' || c == '\\') ? 2 : (c < 0x20 || c >= 0x80) ? 4 : 1;
        // Room for this byte and then the closing quote and CR.
        if (pos + need + 2 > kTextWorkArea) return RFNET_ERR_TOO_LONG;
        if (c == '"' || c == '\\') {
            out[pos++] = '\\';
            out[pos++] = c;
        } else if (c < 0x20 || c >= 0x80) {
            out[pos++] = '\\';
            out[pos++] = 'x';
            PutHex8(out + pos, c);
            pos += 2;
        } else {
            out[pos++] = c;
        }
    }
    out[pos++] = '"';
    out[pos++] = '\r';
    return static_cast<int32_t>(pos);
}

// Sets only the fields its kind carries; the others keep what the caller had in them.
int32_t ParseRxMsg(const uint8_t* text, std::size_t length, RFnetRxMsgRec* message) {
    TextView view = MakeTextView(text, length);
    int32_t kind = ClassifyReply(view.text, view.end);
    std::size_t first = PastNext(view, 0, ',');
    switch (kind) {
        case kKindRxMsg: {
            message->terminal = ReadDecimal(view, ClampStart(view, 3));
            message->info = ReadDecimal(view, first);
            // A text without the comma or the opening quote carries no message.
            std::size_t quote = first < view.end ? PastNext(view, first, '"') : view.end;
            // A bad escape changes only the kind: terminal, info and the decoded bytes stay filled
            // in. With no quoted part the loop in DecodeQuoted does not run, leaving an empty
            // message of count 0 that is still kKindRxMsg.
            if (!DecodeQuoted(view, quote, message)) kind = RFNET_BAD_TEXT;
            break;
        }
        case kKindMsgDone:
        case kKindMsgFailed:
            message->terminal = ReadDecimal(view, ClampStart(view, 3));
            message->info = ReadDecimal(view, first);
            break;
        case kKindPong:
        case kKindPingFailed:
            message->terminal = ReadDecimal(view, ClampStart(view, 3));
            message->info = ReadDecimal(view, first);
            message->extra = ReadDecimal(view, PastNext(view, first, ','));
            break;
        case kKindEvent:
            // Here the event number comes first and the terminal second, the reverse of the place
            // the terminal has in the other kinds.
            message->event = ReadDecimal(view, ClampStart(view, 3));
            message->terminal = ReadDecimal(view, first);
            break;
        default:
            kind = RFNET_BAD_TEXT;
            break;
    }
    message->kind = kind;
    return kind;
}

}  // namespace dirir

using namespace dirir;

// Zero means the text is queued, not delivered. The outcome comes through RFnetWaitResult, whose
// status QueueCommand sets back to pending for each command it stores.
extern "C" DIRIR_FN(RFnetTxMsg)(int32_t port, int32_t terminal, const void* data,
                                int32_t length) noexcept {
    return QueueMessage(port, false, terminal, data, length);
}

extern "C" DIRIR_FN(RFnetTxPing)(int32_t port, int32_t terminal, const void* data,
                                 int32_t length) noexcept {
    return QueueMessage(port, true, terminal, data, length);
}

extern "C" DIRIR_FN(RFnetRxMsg)(int32_t port, RFnetRxMsgRec* message) noexcept {
    LinkHold link;
    if (int32_t rc = CheckLink(port, link)) return rc;
    if (!message) return RFNET_ERR_NULL;  // checked before anything is taken
    uint8_t text[kTextWorkArea];
    std::size_t kept = 0;
    {
        LockGuard guard(link->lock);
        MsgRing* ring = link->receiveBuffer;
        if (RingCount(ring) <= 0 || !RingBeginRead(ring)) return RFNET_ERR_RX_EMPTY;
        int lo = RingGet(ring);
        int hi = RingGet(ring);
        // Without a whole length the message boundaries are lost, so the ring is emptied, as
        // RemoveHead does for the send buffer.
        if (lo < 0 || hi < 0) {
            RingClear(ring);
            return RFNET_ERR_RX_EMPTY;
        }
        // Low byte 0x2C and high byte 0x01 give 300.
        std::size_t length = std::size_t(lo | (hi << 8));
        for (std::size_t i = 0; i < length; ++i) {
            int byte = RingGet(ring);
            if (byte < 0) break;
            // Bytes beyond the work area are still read, so the commit moves past the whole
            // message and the next read starts at a length. One place stays free for the closing
            // zero.
            if (kept < kTextWorkArea - 1) text[kept++] = static_cast<uint8_t>(byte);
        }
        // The message is gone from here on, even if ParseRxMsg finds it malformed.
        RingCommitRead(ring);
    }
    text[kept] = 0;
    return ParseRxMsg(text, kept, message);
}

// Gives the length of the oldest text without its two length bytes; a stored empty text gives 0,
// not RFNET_ERR_RX_EMPTY.
extern "C" DIRIR_FN(RFnetRxMsgBytes)(int32_t port) noexcept {
    return WithLink(port, [](RFnetState& link) -> int32_t {
        LockGuard guard(link.lock);
        MsgRing* ring = link.receiveBuffer;
        if (RingCount(ring) <= 0 || !RingBeginRead(ring)) return RFNET_ERR_RX_EMPTY;
        int lo = RingGet(ring);
        int hi = RingGet(ring);
        if (lo < 0 || hi < 0) return RFNET_ERR_RX_EMPTY;
        return lo | (hi << 8);  // not committed: the message stays
    });
}

extern "C" DIRIR_FN(RFnetTxBufCount)(int32_t port) noexcept {
    return WithLink(port, [](RFnetState& link) { return RingCount(link.sendBuffer); });
}

extern "C" DIRIR_FN(RFnetRxBufCount)(int32_t port) noexcept {
    return WithLink(port, [](RFnetState& link) { return RingCount(link.receiveBuffer); });
}

extern "C" DIRIR_FN(RFnetTxBufBytes)(int32_t port) noexcept {
    return WithLink(port, [](RFnetState& link) { return int32_t(RingUsed(link.sendBuffer)); });
}

extern "C" DIRIR_FN(RFnetRxBufBytes)(int32_t port) noexcept {
    return WithLink(port, [](RFnetState& link) { return int32_t(RingUsed(link.receiveBuffer)); });
}

// QueueCommand needs two bytes more than the encoded text: 100 free bytes take a text of at most
// 98, with code, escapes and CR counted.
extern "C" DIRIR_FN(RFnetTxBufFree)(int32_t port) noexcept {
    return WithLink(port, [](RFnetState& link) { return int32_t(RingFree(link.sendBuffer)); });
}

extern "C" DIRIR_FN(RFnetRxBufFree)(int32_t port) noexcept {
    return WithLink(port, [](RFnetState& link) { return int32_t(RingFree(link.receiveBuffer)); });
}

extern "C" DIRIR_FN(RFnetTxBufClear)(int32_t port) noexcept {
    return WithLink(port, [](RFnetState& link) {
        // Emptying the ring alone would leave headSent set, and FinishFrame would then remove a
        // message queued after the clear.
        ClearSendBuffer(link);
        return 0;
    });
}

extern "C" DIRIR_FN(RFnetRxBufClear)(int32_t port) noexcept {
    return WithLink(port, [](RFnetState& link) {
        // The lock keeps the clear from falling between the begin and the commit of a read in
        // RFnetRxMsg.
        LockGuard guard(link.lock);
        RingClear(link.receiveBuffer);
        return 0;
    });
}

// Terminals 0 to 63 are accepted; CheckLink runs first, so a closed port is reported before a bad
// number.
extern "C" DIRIR_FN(RFnetTermInfo)(int32_t port, int32_t terminal) noexcept {
    return QueueNumbered(port, "RTS ", terminal, 63, kKindTermInfo);
}

extern "C" DIRIR_FN(RFnetTermInfoClear)(int32_t port, int32_t terminal) noexcept {
    return QueueNumbered(port, "ITS ", terminal, 63, kKindTermClear);
}

// Repeaters run from 0 to 31.
extern "C" DIRIR_FN(RFnetRepInfo)(int32_t port, int32_t repeater) noexcept {
    return QueueNumbered(port, "RRS ", repeater, 31, kKindRepInfo);
}

extern "C" DIRIR_FN(RFnetRepInfoClear)(int32_t port, int32_t repeater) noexcept {
    return QueueNumbered(port, "IRS ", repeater, 31, kKindRepClear);
}
