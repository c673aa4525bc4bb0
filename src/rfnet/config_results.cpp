// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Configuration of the base station and its radios, and the parsing of every
// reply kind into the caller's record.
#include <cstring>

#include "rfnet/rfnet_state.h"
#include "rfnet/rfnet_texts.h"
#include "rfnet/text_scan.h"

namespace dirir {

namespace {
// Turns configuration requests into command texts, and stored replies into the caller's record.
// The setters format into a local buffer, the getters use fixed texts, and both go to QueueCommand
// with a kind that names the command. RFnetGetResult takes the link's pending kind and the reply
// text together, and ParseResult lets that kind choose the parser and the record type it writes.
// The kKeys table serves both directions: its order gives the key numbers for setting, its texts
// and member pointers tell the parser where a value belongs.
struct ConfigKey {
    // The '=' is part of the match, so a key cannot match a longer name that merely begins the
    // same way.
    const char* text;
    // True when the value travels as binary digits: FormatConfigText then writes it in base 2 and
    // ParseConfig reads it with ReadBinary.
    bool binary;
    int32_t RFnetConfigRec::*field;
};
// Key numbers 1..17 are the first seventeen; "Switches=" is read only.
constexpr ConfigKey kKeys[] = {
    {"NetId=", false, &RFnetConfigRec::NetId},
    {"TxRetries=", false, &RFnetConfigRec::TxRetries},
    {"TimeoutAck=", false, &RFnetConfigRec::TimeoutAck},
    {"TimeoutPong=", false, &RFnetConfigRec::TimeoutPong},
    {"Radio0=", false, &RFnetConfigRec::Radio0},
    {"Radio1=", false, &RFnetConfigRec::Radio1},
    {"HostMode=", false, &RFnetConfigRec::HostMode},
    {"HostEcho=", false, &RFnetConfigRec::HostEcho},
    {"HostProt=", false, &RFnetConfigRec::HostProt},
    {"HostRate=", false, &RFnetConfigRec::HostRate},
    {"HostTimeout=", false, &RFnetConfigRec::HostTimeout},
    {"HostRetries=", false, &RFnetConfigRec::HostRetries},
    {"NetRetries=", false, &RFnetConfigRec::NetRetries},
    {"NetTimeout=", false, &RFnetConfigRec::NetTimeout},
    {"NetRate=", false, &RFnetConfigRec::NetRate},
    {"Repeat=", true, &RFnetConfigRec::Repeat},
    {"DebugFlags=", true, &RFnetConfigRec::DebugFlags},
    {"Switches=", true, &RFnetConfigRec::Switches},
};
// Key 17 is kKeys[16], "DebugFlags=". A new settable key has to stand before "Switches=" and raise
// this count; inserting it earlier than the end of the settable ones renumbers the keys callers
// pass.
constexpr int32_t kSettableKeys = 17;

// Writes the value's digits without a terminator and returns their count. The base must be 2 to
// 10, as digits are made by adding to '0'. The caller provides the room: up to 32 bytes in base 2,
// 10 in base 10.
std::size_t PutUnsigned(uint8_t* out, uint32_t value, unsigned base) {
    uint8_t digits[32];
    std::size_t n = 0;
    // Runs at least once, so zero gives "0". Digits come lowest first: 6 in base 2 yields 0, 1, 1,
    // which the copy below reverses to "110".
    do {
        digits[n++] = static_cast<uint8_t>('0' + value % base);
        value /= base;
    } while (value != 0);
    for (std::size_t i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
    return n;
}

uint8_t Lower(uint8_t c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c + 32) : c;
}

// Compares without regard to ASCII case. pos must not be past view.end, since the unsigned
// subtraction would wrap and let the loop read beyond the text.
bool KeyAt(const TextView& view, std::size_t pos, const char* key) {
    std::size_t length = std::strlen(key);
    if (view.end - pos < length) return false;
    for (std::size_t i = 0; i < length; ++i)
        if (Lower(view.text[pos + i]) != Lower(static_cast<uint8_t>(key[i]))) return false;
    return true;
}

// Keeps the low eight bits of the number, so a reading of 300 becomes 44.
int32_t Byte(const TextView& view, std::size_t pos) {
    return ReadDecimal(view, pos) & 0xFF;
}

// Items may come in any order, because each is looked up in the whole table. A field whose key is
// absent from the reply keeps what the caller's record held before.
void ParseConfig(const TextView& view, std::size_t pos, const LinkFacts& facts,
                 RFnetConfigRec* record) {
    // These three come from the link itself, not from the reply text.
    record->rate = facts.rate;
    record->rxSize = facts.rxSize;
    record->txSize = facts.txSize;
    while (pos < view.end) {
        for (const ConfigKey& key : kKeys) {
            if (!KeyAt(view, pos, key.text)) continue;
            // KeyAt has just matched at pos, so the next '=' is the one that ends this key.
            std::size_t value = PastNext(view, pos, '=');
            record->*key.field = key.binary ? ReadBinary(view, value) : ReadDecimal(view, value);
            break;
        }
        // The loop ends only because this step moves forward and reaches view.end once no comma is
        // left.
        pos = PastNext(view, pos, ',');  // an item no key matches is skipped the same way
    }
}

// Reads number=six values, then a binary field, then four values. With
// "3=1,2,3,4,5,6,101,7,8,9,10" bits takes 101 and value7 takes 7; for terminal 0 the item right
// after the sixth value is already value7.
void ParseTermInfo(const TextView& view, std::size_t pos, RFnetTermInfoRec* record) {
    record->number = Byte(view, pos);
    pos = PastNext(view, pos, '=');
    int32_t* first[] = {&record->value1, &record->value2, &record->value3,
                        &record->value4, &record->value5, &record->value6};
    for (std::size_t i = 0; i < 6; ++i) {
        if (i > 0) pos = PastNext(view, pos, ',');
        *first[i] = ReadDecimal(view, pos);
    }
    // Steps to the item after value6. The second step below belongs to the binary field alone;
    // taking it for terminal 0 would shift value7 to value10 by one item.
    pos = PastNext(view, pos, ',');
    if (record->number != 0) {
        record->bits = ReadBinary(view, pos);
        pos = PastNext(view, pos, ',');
    } else {
        record->bits = 0;  // terminal 0 has no such field
    }
    int32_t* second[] = {&record->value7, &record->value8, &record->value9, &record->value10};
    for (std::size_t i = 0; i < 4; ++i) {
        if (i > 0) pos = PastNext(view, pos, ',');
        *second[i] = ReadDecimal(view, pos);
    }
}

// From "5=1,2,3,4,5,6,7,8" number is 5, value1 to value7 are 1 to 7 and last is 8. Only number and
// last are cut to a byte.
void ParseRepInfo(const TextView& view, std::size_t pos, RFnetRepInfoRec* record) {
    record->number = Byte(view, pos);
    pos = PastNext(view, pos, '=');
    int32_t* values[] = {&record->value1, &record->value2, &record->value3, &record->value4,
                         &record->value5, &record->value6, &record->value7};
    for (std::size_t i = 0; i < 7; ++i) {
        if (i > 0) pos = PastNext(view, pos, ',');
        *values[i] = ReadDecimal(view, pos);
    }
    record->last = Byte(view, PastNext(view, pos, ','));
}

// Here a comma, not '=', follows the leading number, so every parameter is reached by the same
// step.
void ParseRadioConfig(const TextView& view, std::size_t pos, RFnetRadioConfigRec* record) {
    record->radio = Byte(view, pos);
    int32_t* params[] = {&record->param1, &record->param2, &record->param3, &record->param4,
                         &record->param5, &record->param6, &record->param7, &record->param8};
    for (int32_t* param : params) {
        pos = PastNext(view, pos, ',');
        *param = Byte(view, pos);
    }
}

// For fixed command texts, which must carry their own closing '\r', as nothing is appended here.
int32_t QueueText(int32_t port, int32_t kind, const char* text) {
    LinkHold link;
    if (int32_t rc = CheckLink(port, link)) return rc;
    return QueueCommand(*link, kind, reinterpret_cast<const uint8_t*>(text),
                        uint32_t(std::strlen(text)));
}
}  // namespace

// Returns the text's length, or an error code. Key 1 with value 5 gives "CP NetId=5\r"; a negative
// value is sent as its unsigned 32-bit pattern, so -1 becomes 4294967295, or 32 ones for a binary
// key.
int32_t FormatConfigText(int32_t key, int32_t value, uint8_t* out, std::size_t capacity) {
    if (key < 1 || key > kSettableKeys) return RFNET_ERR_KEY;
    const ConfigKey& entry = kKeys[key - 1];
    std::size_t keyLength = std::strlen(entry.text);
    // Reserves for the longest number in either base: "CP ", the key, 32 digits and '\r'. The
    // longest settable keys have 12 characters, so 48 bytes always suffice.
    if (capacity < 3 + keyLength + 32 + 1) return RFNET_ERR_TOO_LONG;
    std::memcpy(out, "CP ", 3);
    std::memcpy(out + 3, entry.text, keyLength);
    std::size_t pos = 3 + keyLength;
    pos += PutUnsigned(out + pos, static_cast<uint32_t>(value), entry.binary ? 2 : 10);
    out[pos++] = '\r';
    return static_cast<int32_t>(pos);
}

// Radio 1, parameter 4, value 20 gives "CR 1 4=20\r". Only the radio is checked; parameter and
// value go out as unsigned decimals whatever they are.
int32_t FormatRadioConfigText(int32_t radio, int32_t parameter, int32_t value, uint8_t* out,
                              std::size_t capacity) {
    if (radio != 0 && radio != 1) return RFNET_ERR_KEY;
    if (capacity < 6 + 10 + 1 + 10 + 1) return RFNET_ERR_TOO_LONG;
    std::memcpy(out, "CR ", 3);
    out[3] = static_cast<uint8_t>('0' + radio);
    out[4] = ' ';
    std::size_t pos = 5;
    pos += PutUnsigned(out + pos, static_cast<uint32_t>(parameter), 10);
    out[pos++] = '=';
    pos += PutUnsigned(out + pos, static_cast<uint32_t>(value), 10);
    out[pos++] = '\r';
    return static_cast<int32_t>(pos);
}

// Returns the kind on success. The record is untyped, so it must be the one that belongs to the
// kind; for a version it needs RFNET_VERSION_SIZE bytes.
int32_t ParseResult(int32_t kind, const uint8_t* text, std::size_t length, const LinkFacts& facts,
                    void* record) {
    if (!record) return RFNET_NO_REPLY;
    TextView view = MakeTextView(text, length);
    // Parsing starts after the code and one more character.
    std::size_t start = ClampStart(view, 3);
    switch (kind) {
        case kKindVersion: {
            auto* out = static_cast<char*>(record);
            std::size_t n = view.end - start;
            // A longer version text is cut to leave room for the closing zero; an empty one gives
            // an empty string.
            if (n > RFNET_VERSION_SIZE - 1) n = RFNET_VERSION_SIZE - 1;
            if (n > 0) std::memcpy(out, view.text + start, n);
            out[n] = 0;
            break;
        }
        case kKindTxMsg:
        case kKindTxPing: {
            auto* out = static_cast<RFnetTxReplyRec*>(record);
            out->terminal = Byte(view, start);
            out->ref = static_cast<uint8_t>(ReadDecimal(view, PastNext(view, start, ',')));
            break;
        }
        case kKindSetConfig:
        case kKindTermClear:
        case kKindRepClear:
        case kKindSetRadio:
            break;  // the kind alone says the command was answered
        case kKindGetConfig:
            ParseConfig(view, start, facts, static_cast<RFnetConfigRec*>(record));
            break;
        case kKindTermInfo:
            ParseTermInfo(view, start, static_cast<RFnetTermInfoRec*>(record));
            break;
        case kKindRepInfo:
            ParseRepInfo(view, start, static_cast<RFnetRepInfoRec*>(record));
            break;
        case kKindGetRadio:
            ParseRadioConfig(view, start, static_cast<RFnetRadioConfigRec*>(record));
            break;
        default:
            return RFNET_NO_REPLY;
    }
    return kind;
}

}  // namespace dirir

using namespace dirir;

// The link is checked before the key, so a bad port is reported first. A negative length is
// FormatConfigText's error code and nothing is queued.
extern "C" DIRIR_FN(RFnetSetConfig)(int32_t port, int32_t key, int32_t value) noexcept {
    LinkHold link;
    if (int32_t rc = CheckLink(port, link)) return rc;
    uint8_t text[64];
    int32_t length = FormatConfigText(key, value, text, sizeof text);
    if (length < 0) return length;
    return QueueCommand(*link, kKindSetConfig, text, uint32_t(length));
}

extern "C" DIRIR_FN(RFnetGetConfig)(int32_t port) noexcept {
    return QueueText(port, kKindGetConfig, "VP\r");
}

extern "C" DIRIR_FN(RFnetGetRadioConfig)(int32_t port, int32_t radio) noexcept {
    LinkHold link;
    if (int32_t rc = CheckLink(port, link)) return rc;
    // Checked before the text is chosen, as the choice below would send any radio other than 0 as
    // radio 1.
    if (radio != 0 && radio != 1) return RFNET_ERR_KEY;
    return QueueText(port, kKindGetRadio, radio == 0 ? "VR 0\r" : "VR 1\r");
}

extern "C" DIRIR_FN(RFnetSetRadioConfig)(int32_t port, int32_t radio, int32_t parameter,
                                         int32_t value) noexcept {
    LinkHold link;
    if (int32_t rc = CheckLink(port, link)) return rc;
    uint8_t text[64];
    int32_t length = FormatRadioConfigText(radio, parameter, value, text, sizeof text);
    if (length < 0) return length;
    return QueueCommand(*link, kKindSetRadio, text, uint32_t(length));
}

// Returns the kind of the answered command, RFNET_ERR_LINE, or RFNET_NO_REPLY. A line error is
// reported even when record is null.
extern "C" DIRIR_FN(RFnetGetResult)(int32_t port, void* record) noexcept {
    LinkHold link;
    if (int32_t rc = CheckLink(port, link)) return rc;
    uint8_t text[kReplyStoreSize + 1];
    std::size_t length = 0;
    int32_t kind = 0;
    {
        // Status and text are taken together, so a reply arriving meanwhile
        // cannot pair one command's kind with another's text.
        LockGuard guard(link->lock);
        kind = link->pendingKind;
        if (link->commandStatus == RFNET_ERR_LINE) return RFNET_ERR_LINE;
        // A command counts as answered only when the status equals its own kind.
        if (link->commandStatus != kind || !record) return RFNET_NO_REPLY;
        length = CopyReply(*link, text, kReplyStoreSize);
    }
    text[length] = 0;
    LinkFacts facts{link->rate, int32_t(RingCapacity(link->receiveBuffer)),
                    int32_t(RingCapacity(link->sendBuffer))};
    // Parses the local copy after the lock is released, so the link is not held up while the
    // caller's record is filled.
    return ParseResult(kind, text, length, facts, record);
}
