// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// DIRirResultText: one English sentence per documented result code, so a
// host (and the dirir tool) can say what failed instead of printing a number.
#include <cstdio>
#include <cstring>

#include "DIRir32.h"

namespace {

// Turns a result code and the family of calls it came from into one English sentence in the
// caller's buffer. DIRirResultText checks the buffer and the family, then has FamilyText pick the
// tables and Find scan them. A family's own table comes first and, for the network, radio and
// XMODEM families, the port layer's table second, so a code can read differently by family. Where
// no table has the code, DIRirResultText words a general sentence: success from 0 up, undocumented
// below. The tables are constant and nothing is kept between calls.
struct CodeText {
    int32_t code;
    const char* text;
};

// The port layer's own codes; the other families pass them through.
constexpr CodeText kCom[] = {
    {-2, "The port index is outside 0..383, or the device cannot be opened, set up or queried."},
    {-8, "A queue size is outside 16..65500, or the driver refused the queue sizes."},
    {-10, "The port is already open."},
    {-11, "The port is not open."},
    {-12, "There is no memory for the TCP port's peek buffer."},
    {-14, "Nothing, or fewer bytes than asked for, has been received."},
    {-15, "A line state other than 0 (off) or 1 (on) was given."},
    {-17, "An argument does not apply to this port or call, or a pointer is null."},
    {-18, "Reading from the device failed or delivered no byte."},
    {-19, "Closing the serial device failed (the port is closed all the same)."},
    {-20,
     "Writing to the device failed or wrote nothing, or the TCP connection cannot take "
     "data now."},
    {-21, "DTR, RTS or the break state could not be changed."},
    {-22, "No socket could be created for the TCP port."},
    {-23, "The TCP port's host name cannot be resolved."},
    {-24, "A socket call failed; ComGetErrors gives the system's error code."},
};

// Searched before kCom for this family, so -2 here speaks of the master's port and hides the port
// layer's wording. A code missing here falls through: -10 finds nothing in this table and gets
// kCom's "The port is already open."
constexpr CodeText kNetm[] = {
    {-2, "The port index is outside 0..383, or the master's port cannot be opened."},
    {-100, "The port index is outside 0..383."},
    {-101, "The network type is not 1, 2 or 3."},
    {-102, "The try limit is not 1..10."},
    {-103, "A network master is already open on the port."},
    {-104, "There is no memory for the master or one of its buffers."},
    {-105, "No network master is open on the port."},
    {-106, "A pointer the call needs is null."},
    {-107, "The terminal address is outside 1..32 (0..32 for a message)."},
    {-108, "The data is longer than 1014 bytes, or the command longer than 254 characters."},
    {-109, "The send buffer has not enough free room for the message."},
    {-110, "The receive buffer is empty."},
    {-111, "The receive buffer could not take the terminal's answer."},
    {-112, "The terminal did not answer, or its answer stopped half-way."},
    {-113, "The header CRC of the terminal's answer was wrong."},
    {-114, "The data CRC of the terminal's answer or poll value was wrong."},
    {-115, "Polling is already running."},
    {-116, "Polling is not running."},
    {-117, "The poll interval is 0 or 65535."},
    {-118, "The poll weight is not 0..10."},
    {-119,
     "The line failed (a write or status error, a hang-up or a reset): the line is dead, not the "
     "terminal silent."},
    {-120, "The terminal did not acknowledge the message or attention."},
    {-121, "The configuration or statistics item is unknown."},
    {-122, "The master's worker thread could not be started or given its priority."},
    {-123, "The transaction did not end in time."},
    {-124, "The time limit is below -1 (-1 waits without a limit)."},
    {-201, "The PC file cannot be opened, created or read."},
    {-202,
     "The status record is null, or the display text has a quote or control character "
     "or is too long."},
    {-203, "No tick slot is free, or the 50 ms beat cannot start."},
    {-204,
     "A block could not be written completely to the PC file, or the file could not be "
     "closed."},
    {-205,
     "The terminal sent nothing after the allowed polls, or something the transfer did "
     "not expect."},
    {-206, "The transfer was aborted."},
    {-208, "A started transfer already runs on the port (start), or none runs (abort)."},
};

// Shares no code with the other tables, so these sentences come out the same when no family is
// given. The positive reply kinds are kept apart in kReplyKinds, which is indexed instead of
// searched.
constexpr CodeText kRfnet[] = {
    {-1,
     "No reply: none came in time, the base station answered with a text it did not "
     "recognise (\"ERR\"), or the reply is not of the kind waited for."},
    {-4, "A received text is malformed (a bad escape) or of no known kind."},
    {-500, "The port index is outside 0..383."},
    {-501, "The transmission limit is outside 0..10."},
    {-502, "A radio link or a network master is already open on the port."},
    {-503, "There is no memory for the radio link or one of its buffers."},
    {-504, "No radio link is open on the port."},
    {-505, "The terminal number is outside 0..63, or the repeater number outside 0..31."},
    {-506, "The configuration key is outside 1..17, or the radio is neither 0 nor 1."},
    {-507, "The encoded message would not fit the 552-byte text."},
    {-508, "The send buffer lacks room for the command."},
    {-509, "There is no message in the receive buffer."},
    {-510, "A pointer the call needs is null."},
    {-511,
     "The line failed (a write or status error, a hang-up or a reset): the line is dead, not the "
     "base station silent."},
    {-517, "The radio link's worker thread could not be started or given its priority."},
    {-518, "The base station did not answer the plain-text dialogue at any rate."},
    {-519, "The time limit is below -1 (-1 waits without a limit)."},
};

// Holds the one positive code in these tables: 1 gets its sentence only when the family is given,
// since FamilyText's default branch turns away codes from 0 up and the caller then reads "Success
// (1)." Its -2 and -17 take the place of the port layer's, as the index range here is 0..127.
constexpr CodeText kXmodem[] = {
    {1, "The transfer is running."},
    {-2, "The port index is outside 0..127."},
    {-17, "The progress record is null."},
    {-400, "A transfer already runs on this port."},
    {-401, "No transfer of that direction runs on this port."},
    {-402, "No tick slot is free, or the 50 ms beat cannot start."},
    {-403, "The receiver never asked for the file (no NAK within the start wait)."},
    {-404, "A block went unanswered at its 11th try."},
    {-405, "The receiver refused a block at its 11th try."},
    {-406, "The file cannot be opened, created or read."},
    {-407, "The transfer was aborted."},
    {-408, "The peer cancelled the transfer (two CAN bytes in a row)."},
    {-409, "Too many bad or timed-out blocks."},
    {-410, "No block came in time, or too many header errors."},
    {-411, "A received block could not be written to the file."},
    {-412, "The parameter type belongs to the other direction or to none."},
};

// Stands alone: with this family given, a code missing here is not looked up in kCom, so -10 is
// reported as undocumented.
constexpr CodeText kConv[] = {
    {-300,
     "A file cannot be opened, read, written, sought or closed, a file name is null, or "
     "the destination is the source."},
    {-301, "The source is not a data file, or the ASCII or text source is malformed."},
    {-302, "The layout has no fields or more than 10, or the DBF has more than 10 columns."},
    {-303, "The DBF has more than 65000 records, or the data file would pass 65535 records."},
    {-304,
     "The layout is missing or does not match the file, or the DBF ends before a "
     "record."},
};

// Codes about the text call itself. No family selects this table; it is reached only as the last
// search of the default branch.
constexpr CodeText kText[] = {
    {-600, "The text buffer is null or has no room."},
    {-601, "The text buffer is too small: the sentence was cut."},
    {-602, "The result family is unknown."},
    {-603, "The code is not a documented result of the family."},
};

// Codes two families share, worded for both when the family is not given.
constexpr CodeText kShared[] = {
    {-2,
     "The port index is outside the call's range (0..383; XMODEM 0..127), or the device "
     "cannot be opened, set up or queried."},
    {-17, "An argument does not apply to the port or call, or a pointer is null."},
};

// Reply kinds 1..17 as RFnetWaitResult, RFnetGetResult and RFnetRxMsg give them.
constexpr const char* kReplyKinds[] = {
    nullptr,
    "A reply of kind RV: the base station's version.",
    "A reply of kind TM: a message was queued for a terminal.",
    "A reply of kind TP: a ping was queued for a terminal.",
    "A reply of kind CP: a configuration item was set.",
    "A reply of kind VP: the base station's configuration.",
    "A reply of kind RTS: a terminal's information.",
    "A reply of kind ITS: a terminal's information was cleared.",
    "A reply of kind RRS: a repeater's information.",
    "A reply of kind IRS: a repeater's information was cleared.",
    "A reply of kind CR: a radio setting was changed.",
    "A reply of kind VR: a radio's settings.",
    "A received text of kind RM: a message from a terminal.",
    "A received text of kind MT: a message reached its terminal.",
    "A received text of kind ETM: a message did not reach its terminal.",
    "A received text of kind PR: a terminal answered a ping.",
    "A received text of kind ETP: a ping went unanswered.",
    "A received text of kind EV: an event of the radio network.",
};

// The array is taken by reference so that its length travels with its type and the loop covers the
// whole table without an end marker. The first match wins; null means the table lacks the code.
template <std::size_t N>
const char* Find(const CodeText (&table)[N], int32_t code) {
    for (const CodeText& entry : table)
        if (entry.code == code) return entry.text;
    return nullptr;
}

// Null means that no sentence exists, and the caller words one from the sign of the code. Cases
// that return at once skip the fallback to kCom after the switch; those that break get it.
const char* FamilyText(int32_t family, int32_t code) {
    const char* text = nullptr;
    switch (family) {
        case DIRIR_FAMILY_COM:
            return Find(kCom, code);
        case DIRIR_FAMILY_NETM:
            text = Find(kNetm, code);
            break;
        case DIRIR_FAMILY_RFNET:
            // The bounds keep the index inside the 18 entries; entry 0 is a filler, so that kind 1
            // sits at index 1. A code of 0 finds nothing and ends as "Success."
            if (code >= 1 && code <= 17) return kReplyKinds[code];
            text = Find(kRfnet, code);
            break;
        case DIRIR_FAMILY_XMODEM:
            text = Find(kXmodem, code);
            break;
        case DIRIR_FAMILY_CONV:
            return Find(kConv, code);
        default:
            if (code >= 0) return nullptr;  // a count or a setting: plain success
            // kShared must come first: -2 stands in three family tables and -17 in two, with
            // different wordings, and without it kCom's would win for a code of unknown origin. No
            // other code stands in two family tables, so the order of the rest does not matter.
            if ((text = Find(kShared, code)) != nullptr) return text;
            if ((text = Find(kCom, code)) != nullptr) return text;
            if ((text = Find(kNetm, code)) != nullptr) return text;
            if ((text = Find(kRfnet, code)) != nullptr) return text;
            if ((text = Find(kXmodem, code)) != nullptr) return text;
            if ((text = Find(kConv, code)) != nullptr) return text;
            return Find(kText, code);
    }
    // The line families pass the port layer's codes through.
    return text != nullptr ? text : Find(kCom, code);
}

}  // namespace

// Gives the sentence's length without the terminator, or an error code. Past the first check the
// buffer ends up terminated on every path, also when an error is returned.
extern "C" DIRIR_FN(DIRirResultText)(int32_t family, int32_t code, char* buffer,
                                     int32_t size) noexcept {
    // size counts the terminator, so 1 is the least that can be used: it takes an empty string.
    if (buffer == nullptr || size < 1) return DIRIR_TEXT_ERR_BUFFER;
    if (family < DIRIR_FAMILY_ANY || family > DIRIR_FAMILY_CONV) {
        buffer[0] = '\0';
        return DIRIR_TEXT_ERR_FAMILY;
    }
    const char* text = FamilyText(family, code);
    // Declared outside the branches because text may point to it until the copy below. The longest
    // sentence, for -2147483648, has 44 characters and fits.
    char unknown[64];
    int32_t rc = 0;
    if (text == nullptr && code >= 0) {
        text = code == 0 ? "Success." : nullptr;
        if (text == nullptr) {
            // A code of 42 becomes "Success (42)."
            std::snprintf(unknown, sizeof unknown, "Success (%ld).", static_cast<long>(code));
            text = unknown;
        }
    } else if (text == nullptr) {
        std::snprintf(unknown, sizeof unknown, "Result %ld is not a documented code.",
                      static_cast<long>(code));
        text = unknown;
        // The error is only remembered here: the sentence is still copied before it is returned.
        rc = DIRIR_TEXT_ERR_UNKNOWN;
    }
    const std::size_t length = std::strlen(text);
    // "The port is not open." has 21 characters and needs 22 bytes. With a size of 10 the first 9
    // are copied and the terminator goes to index 9; with 1 only the terminator is written. This
    // return comes before the last one, so a cut sentence hides the result for an undocumented
    // code.
    if (length + 1 > static_cast<std::size_t>(size)) {
        std::memcpy(buffer, text, static_cast<std::size_t>(size) - 1);
        buffer[size - 1] = '\0';
        return DIRIR_TEXT_ERR_SMALL;
    }
    std::memcpy(buffer, text, length + 1);
    return rc != 0 ? rc : static_cast<int32_t>(length);
}
