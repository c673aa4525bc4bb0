// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Command texts the RFnet exports queue, and the parsers for the texts the
// base station sends back: pure functions, so tests and fuzzers reach them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "DIRir32.h"

namespace dirir {

constexpr std::size_t kTextWorkArea = 552;

// "TM " or "TP ", the terminal, ',' '"', the escaped data, '"', CR, into out
// (kTextWorkArea bytes). The text length, or -507 when it would not fit.
int32_t EncodeMessageText(bool ping, int32_t terminal, const uint8_t* data, uint32_t length,
                          uint8_t* out);

// Parses a received text into message (kind 12..17 or -4, also stored in
// message->kind); returns the same value.
int32_t ParseRxMsg(const uint8_t* text, std::size_t length, RFnetRxMsgRec* message);

// "CP <key>=<value>" CR; the text length, or -506 for a key outside 1..17.
int32_t FormatConfigText(int32_t key, int32_t value, uint8_t* out, std::size_t capacity);
// "CR <radio> <parameter>=<value>" CR; the text length.
int32_t FormatRadioConfigText(int32_t radio, int32_t parameter, int32_t value, uint8_t* out,
                              std::size_t capacity);

// What the link itself contributes to a "VP" result.
struct LinkFacts {
    int32_t rate;
    int32_t rxSize;
    int32_t txSize;
};

// Parses a reply of the given kind into record (the record of that kind).
// Returns the kind; -1 for a kind outside 1..11 or a null record.
int32_t ParseResult(int32_t kind, const uint8_t* text, std::size_t length, const LinkFacts& facts,
                    void* record);

}  // namespace dirir
