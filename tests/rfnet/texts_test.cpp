// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Command texts, reply routing by pending kind, and the parsing of received
// texts and replies into the caller's records.
#include <gtest/gtest.h>

#include <cstring>

#include "DIRir32.h"
#include "radio_fixture.h"
#include "rfnet/rfnet_texts.h"

namespace dirir::test {
namespace {

// Builds a string from an encoded text and its returned length, as the encoder's output is not
// read up to a zero byte. The length must not be negative, so an error code has to be ruled out
// first.
std::string Text(const uint8_t* text, int32_t length) {
    return std::string(reinterpret_cast<const char*>(text), std::size_t(length));
}

// The text of the frame a fake port saw last.
std::string LastSent(FakeLine& port) {
    auto writes = port.Writes();
    if (writes.empty()) return "";
    const std::string& frame = writes.back();
    // Cuts off the 8 header characters and the 4 CRC digits. If the last write was an 8-character
    // acknowledgement, the count wraps to a huge value, but substr starts at the end of the string
    // and gives an empty text.
    return frame.substr(8, frame.size() - 12);
}

// Only the leading letters decide, and they must be upper case: "RVx" is still kind 1, while "rv
// 1" gives -1. Three letters are needed where two are ambiguous, so "ET" and "IT" are not
// recognised.
TEST(RadioClassify, KindsByLeadingLetters) {
    struct Case {
        const char* text;
        int32_t kind;
    } cases[] = {
        {"RV 1.0", 1},     {"TM 3,4", 2},       {"TP 3,4", 3},  {"CP", 4},       {"VP NetId=1", 5},
        {"RTS 1=2", 6},    {"ITS 1", 7},        {"RRS 1=2", 8}, {"IRS 1", 9},    {"CR", 10},
        {"VR 0,1", 11},    {"RM 1,2,\"\"", 12}, {"MT 1,2", 13}, {"ETM 1,2", 14}, {"PR 1,2,3", 15},
        {"ETP 1,2,3", 16}, {"EV 1,2", 17},      {"ERR", -1},    {"rv 1", -1},    {"RTX", -1},
        {"ET", -1},        {"R", -1},           {"", -1},       {"RVx", 1},      {"IT", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClassifyReply(reinterpret_cast<const uint8_t*>(c.text), std::strlen(c.text)),
                  c.kind)
            << c.text;
}

// Sequence numbers 9, 10 and 11 differ from each other and from the 1 that Answer uses, so no
// frame here is taken for a repeat. An unrecognised text replaces even a reply that is already
// stored, whereas one of another known kind leaves the command pending.
TEST(RadioRouting, RepliesAreKeptOnlyForThePendingKind) {
    TableLink t;
    t.Queue(kKindGetConfig, "VP\r");
    t.Answer("RV 2.0");  // another kind: dropped
    EXPECT_EQ(t.link->commandStatus, kStatusPending);
    t.Receive(DataFrame(9, "VP NetId=4"));
    EXPECT_EQ(t.link->commandStatus, kKindGetConfig);
    t.Receive(DataFrame(10, "ERR 3"));  // unrecognised: stored at once
    EXPECT_EQ(t.link->commandStatus, -1);
    t.Receive(DataFrame(11, "EV 1,2"));  // unsolicited: receive buffer, status untouched
    EXPECT_EQ(t.link->commandStatus, -1);
    EXPECT_EQ(RFnetRxBufCount(t.slot), 1);
}

TEST(RadioRouting, LongReplyIsCutTo512) {
    TableLink t;
    t.Queue(kKindVersion, "RV\r");
    // "RV " and 537 letters make 540 bytes, the longest text a frame may carry. The reply store
    // keeps 512 of them, and without the three leading characters 509 remain for the version.
    t.Answer("RV " + std::string(537, 'v'));
    char version[RFNET_VERSION_SIZE];
    ASSERT_EQ(RFnetGetResult(t.slot, version), 1);
    EXPECT_EQ(std::strlen(version), 509u);
}

// Quote and backslash get a backslash in front; control bytes and those from 0x80 up become \x and
// two upper-case hex digits. 0x7F goes through unchanged, which the third case sets against its
// neighbour 0x80. The terminal number is printed with its sign and is not range-checked here.
TEST(RadioTexts, MessageEscaping) {
    struct Case {
        int32_t terminal;
        std::string data;
        std::string text;
    } cases[] = {
        {7, "A\r\"", "TM 7,\"A\\x0D\\\"\"\r"},
        {4, "", "TM 4,\"\"\r"},
        {1, "\x7f\x80\x1f\\", "TM 1,\"\x7f\\x80\\x1F\\\\\"\r"},
        {-3, "ok", "TM -3,\"ok\"\r"},
    };
    for (const Case& c : cases) {
        uint8_t out[kTextWorkArea];
        int32_t n =
            EncodeMessageText(false, c.terminal, reinterpret_cast<const uint8_t*>(c.data.data()),
                              uint32_t(c.data.size()), out);
        EXPECT_EQ(Text(out, n), c.text);
    }
    uint8_t out[kTextWorkArea];
    int32_t n = EncodeMessageText(true, 12, reinterpret_cast<const uint8_t*>("x"), 1, out);
    EXPECT_EQ(Text(out, n), "TP 12,\"x\"\r");
}

TEST(RadioTexts, EncodedTextMustFitTheWorkArea) {
    uint8_t out[kTextWorkArea];
    // With the longest terminal number, -2147483648 at 11 characters, the text comes to 16 + 133 *
    // 4 + 2 = 550 characters and must still fit.
    std::string worst(133, '\x01');  // four characters each: always fits
    EXPECT_GT(EncodeMessageText(false, -2147483647 - 1,
                                reinterpret_cast<const uint8_t*>(worst.data()), 133, out),
              0);
    std::string plain(534, 'a');  // "TM 1,\"" + 534 + "\"\r" = 542
    EXPECT_EQ(EncodeMessageText(false, 1, reinterpret_cast<const uint8_t*>(plain.data()), 534, out),
              542);
    std::string big(600, 'a');
    EXPECT_EQ(EncodeMessageText(false, 1, reinterpret_cast<const uint8_t*>(big.data()), 600, out),
              RFNET_ERR_TOO_LONG);
    // The limit applies to the encoded length, not to the data count: these 200 bytes grow to 800
    // characters and are refused, while 534 plain ones were accepted above.
    std::string escaped(200, '\x02');
    EXPECT_EQ(
        EncodeMessageText(false, 1, reinterpret_cast<const uint8_t*>(escaped.data()), 200, out),
        RFNET_ERR_TOO_LONG);
}

// Flag settings are sent as binary digits, so Repeat 5 becomes 101, and other values as unsigned
// decimals, so -1 becomes 4294967295. The RTS, ITS, RRS and IRS texts carry no closing carriage
// return; the other commands do.
TEST(RadioTexts, CommandTextsOfTheExports) {
    TableLink t(201);
    struct Case {
        std::function<int32_t()> call;
        std::string text;
        int32_t kind;
    } cases[] = {
        {[&] { return RFnetTxMsg(201, 4, "", 0); }, "TM 4,\"\"\r", 2},
        {[&] { return RFnetTxPing(201, 9, "hi", 2); }, "TP 9,\"hi\"\r", 3},
        {[&] { return RFnetTermInfo(201, 12); }, "RTS 12", 6},
        {[&] { return RFnetTermInfoClear(201, 63); }, "ITS 63", 7},
        {[&] { return RFnetRepInfo(201, 0); }, "RRS 0", 8},
        {[&] { return RFnetRepInfoClear(201, 31); }, "IRS 31", 9},
        {[&] { return RFnetSetConfig(201, 1, 12); }, "CP NetId=12\r", 4},
        {[&] { return RFnetSetConfig(201, 16, 5); }, "CP Repeat=101\r", 4},
        {[&] { return RFnetSetConfig(201, 17, 0); }, "CP DebugFlags=0\r", 4},
        {[&] { return RFnetSetConfig(201, 15, -1); }, "CP NetRate=4294967295\r", 4},
        {[&] { return RFnetGetConfig(201); }, "VP\r", 5},
        {[&] { return RFnetGetRadioConfig(201, 1); }, "VR 1\r", 11},
        {[&] { return RFnetSetRadioConfig(201, 1, 3, 25); }, "CR 1 3=25\r", 10},
        {[&] { return RFnetGetBaseVersion(201); }, "RV\r", 1},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.call(), 0) << c.text;
        EXPECT_EQ(LastSent(t.port), c.text);
        EXPECT_EQ(t.link->pendingKind, c.kind) << c.text;
        EXPECT_EQ(RFnetGetResult(201, &t), -1) << c.text;  // pending
        // The frame on the air is acknowledged and the worker passes once before the next call,
        // whose own text must then be the last one written.
        t.Receive(AckFrame('A', t.link->transmitSeq));
        t.Cycles(1);
    }
}

// The refused values lie just outside the ranges: terminals 0 to 63, repeaters 0 to 31, keys 1 to
// 17, radios 0 and 1. A refused call must leave the status at 0, or a caller would wait for a
// reply to a command that was not sent.
TEST(RadioTexts, ArgumentChecksQueueNothing) {
    TableLink t(202);
    struct Case {
        const char* name;
        std::function<int32_t()> call;
        int32_t code;
    } cases[] = {
        {"term 64", [] { return RFnetTermInfo(202, 64); }, RFNET_ERR_NUMBER},
        {"term -1", [] { return RFnetTermInfoClear(202, -1); }, RFNET_ERR_NUMBER},
        {"rep 32", [] { return RFnetRepInfo(202, 32); }, RFNET_ERR_NUMBER},
        {"rep -1", [] { return RFnetRepInfoClear(202, -1); }, RFNET_ERR_NUMBER},
        {"key 0", [] { return RFnetSetConfig(202, 0, 1); }, RFNET_ERR_KEY},
        {"key 18", [] { return RFnetSetConfig(202, 18, 1); }, RFNET_ERR_KEY},
        {"radio 2", [] { return RFnetGetRadioConfig(202, 2); }, RFNET_ERR_KEY},
        {"set radio -1", [] { return RFnetSetRadioConfig(202, -1, 1, 1); }, RFNET_ERR_KEY},
        {"null data", [] { return RFnetTxMsg(202, 1, nullptr, 3); }, RFNET_ERR_NULL},
        {"too long", [] { return RFnetTxMsg(202, 1, std::string(300, '\x05').data(), 300); },
         RFNET_ERR_TOO_LONG},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), c.code) << c.name;
        EXPECT_EQ(RFnetTxBufCount(202), 0) << c.name;
        EXPECT_EQ(t.link->commandStatus, 0) << c.name;
    }
    // 0x10000 has 0 in its low 16 bits, so the null pointer is accepted here although it was
    // refused with length 3. The call comes after the loop because it succeeds, and the loop
    // expects an untouched link.
    EXPECT_EQ(RFnetTxMsg(202, 1, nullptr, 0x10000), 0);  // low 16 bits: no data
}

// The record starts out with -9 and "=", so a field that a kind does not set shows up as
// unchanged. Numbers missing from the text read as 0. A bad escape turns the result into -4 but
// the rest is still decoded: \x3a gives ":" all the same, and \xZ gives a zero byte followed by
// "Z". A missing closing quote is no error.
TEST(RadioRxMsg, DecodesEveryKind) {
    struct Case {
        std::string text;
        int32_t result;
        RFnetRxMsgRec expect;
    } cases[] = {
        {"RM 5,2,\"hi\"", 12, {12, 5, 2, -9, -9, 2, "hi"}},
        {"RM 5,2,\"a\\x3Ab\"", 12, {12, 5, 2, -9, -9, 3, "a:b"}},
        {"RM 5,2,\"a\\x3ab\"", -4, {-4, 5, 2, -9, -9, 3, "a:b"}},
        {"RM 5,2,\"\\\"\\\\\\q\"", 12, {12, 5, 2, -9, -9, 3, "\"\\q"}},
        {"RM 1,2,\"ab\\xZ\"", -4, {-4, 1, 2, -9, -9, 4, "ab\0Z"}},
        {"RM 7", 12, {12, 7, 0, -9, -9, 0, ""}},
        {"RM 7,3", 12, {12, 7, 3, -9, -9, 0, ""}},
        {"RM 7,3,\"open", 12, {12, 7, 3, -9, -9, 4, "open"}},
        {"RM 7,3,\"end\\", 12, {12, 7, 3, -9, -9, 4, "end\\"}},
        {"MT 8,77", 13, {13, 8, 77, -9, -9, -9, "="}},
        {"ETM 8,-2", 14, {14, 8, -2, -9, -9, -9, "="}},
        {"PR 3,4,5", 15, {15, 3, 4, -9, 5, -9, "="}},
        {"ETP 3, 4, +5", 16, {16, 3, 4, -9, 5, -9, "="}},
        {"EV 3,9", 17, {17, 9, -9, 3, -9, -9, "="}},
        {"EV", 17, {17, 0, -9, 0, -9, -9, "="}},
        {"XY 1,2", -4, {-4, -9, -9, -9, -9, -9, "="}},
    };
    for (const Case& c : cases) {
        RFnetRxMsgRec got{-9, -9, -9, -9, -9, -9, "="};
        EXPECT_EQ(ParseRxMsg(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size(), &got),
                  c.result)
            << c.text;
        EXPECT_EQ(got.kind, c.expect.kind) << c.text;
        EXPECT_EQ(got.terminal, c.expect.terminal) << c.text;
        EXPECT_EQ(got.info, c.expect.info) << c.text;
        EXPECT_EQ(got.event, c.expect.event) << c.text;
        EXPECT_EQ(got.extra, c.expect.extra) << c.text;
        EXPECT_EQ(got.count, c.expect.count) << c.text;
        // The comparison takes in the terminating zero, hence count + 1, or the two bytes of "="
        // where no data is expected. It uses memcmp because decoded data may contain a zero byte,
        // as in "ab\0Z", where a string comparison would stop early.
        std::size_t n = c.expect.count >= 0 ? std::size_t(c.expect.count) + 1 : 2;
        EXPECT_EQ(std::memcmp(got.data, c.expect.data, n), 0) << c.text;
    }
}

// The text has 200 escapes for "A", more than a frame could carry, so it goes straight to the
// parser. Surplus data is cut without an error: the result is still 12, and the terminator stands
// at index 130.
TEST(RadioRxMsg, AtMost130DecodedBytes) {
    std::string text = "RM 1,2,\"";
    for (int i = 0; i < 200; ++i) text += "\\x41";
    text += "\"";
    RFnetRxMsgRec got{};
    EXPECT_EQ(ParseRxMsg(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &got), 12);
    EXPECT_EQ(got.count, 130);
    EXPECT_EQ(got.data[130], 0);
}

TEST(RadioRxMsg, ExportsTakeTheOldestText) {
    TableLink t(203);
    RFnetRxMsgRec got{};
    std::memset(&got, 0x5A, sizeof got);
    const RFnetRxMsgRec before = got;
    EXPECT_EQ(RFnetRxMsg(203, &got), RFNET_ERR_RX_EMPTY);
    EXPECT_EQ(std::memcmp(&got, &before, sizeof got), 0);  // left untouched
    EXPECT_EQ(RFnetRxMsgBytes(203), RFNET_ERR_RX_EMPTY);
    EXPECT_EQ(RFnetRxMsg(203, nullptr), RFNET_ERR_NULL);
    t.Receive(DataFrame(1, "RM 5,2,\"hi\""));
    t.Receive(DataFrame(2, "ZZ 1"));
    t.Receive(DataFrame(3, "ETM 9,1"));
    EXPECT_EQ(RFnetRxBufCount(203), 2);  // "ZZ" went to the reply store
    // Each text counts with its two length bytes: 2 + 11 for the RM text and 2 + 7 for the ETM
    // text, 22 in all. RFnetRxMsgBytes below gives the 11 without them.
    EXPECT_EQ(RFnetRxBufBytes(203), 2 + 11 + 2 + 7);
    EXPECT_EQ(RFnetRxBufFree(203), 2048 - 22);
    EXPECT_EQ(RFnetRxMsgBytes(203), 11);
    // Asking for the size a second time gives the same answer, because it leaves the text in the
    // buffer; RFnetRxMsg is the call that removes it.
    EXPECT_EQ(RFnetRxMsgBytes(203), 11);
    EXPECT_EQ(RFnetRxMsg(203, &got), 12);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(got.data)), "hi");
    EXPECT_EQ(RFnetRxMsg(203, &got), 14);
    EXPECT_EQ(got.terminal, 9);
    EXPECT_EQ(RFnetRxMsg(203, &got), RFNET_ERR_RX_EMPTY);
    t.Receive(DataFrame(4, "EV 1,1"));
    EXPECT_EQ(RFnetRxBufClear(203), 0);
    EXPECT_EQ(RFnetRxBufCount(203), 0);
}

// The blocks share one link and run in order, each queueing a new command before its reply is fed
// in. Reading a result does not use it up, so it can be fetched again until the next command.
TEST(RadioResult, EveryReplyKind) {
    TableLink t(204);
    {
        RFnetGetBaseVersion(204);
        t.Answer("RV BaseStation 3.1");
        EXPECT_EQ(RFnetWaitResult(204), 1);
        char version[RFNET_VERSION_SIZE];
        EXPECT_EQ(RFnetGetResult(204, version), 1);
        EXPECT_STREQ(version, "BaseStation 3.1");
        std::memset(version, 0, sizeof version);
        EXPECT_EQ(RFnetGetResult(204, version), 1);  // the reply stays
        EXPECT_STREQ(version, "BaseStation 3.1");
    }
    {
        RFnetTxMsg(204, 7, "x", 1);
        // Both numbers are cut to their low bits: 263 is 256 + 7 and comes out as 7, 4101 is 4096
        // + 5 and comes out as 5.
        t.Answer("TM 263,4101");
        RFnetTxReplyRec reply{-1, 0};
        EXPECT_EQ(RFnetGetResult(204, &reply), 2);
        EXPECT_EQ(reply.terminal, 7);
        EXPECT_EQ(reply.ref, 5);
        RFnetTxPing(204, 3, "", 0);
        t.Answer("TP 3,9");
        EXPECT_EQ(RFnetGetResult(204, &reply), 3);
        EXPECT_EQ(reply.terminal, 3);
        EXPECT_EQ(reply.ref, 9);
    }
    {
        struct Case {
            std::function<int32_t()> call;
            const char* reply;
            int32_t kind;
        } plain[] = {{[] { return RFnetSetConfig(204, 2, 3); }, "CP", 4},
                     {[] { return RFnetTermInfoClear(204, 1); }, "ITS 1", 7},
                     {[] { return RFnetRepInfoClear(204, 1); }, "IRS 1", 9},
                     {[] { return RFnetSetRadioConfig(204, 0, 1, 2); }, "CR", 10}};
        for (const Case& c : plain) {
            c.call();
            t.Answer(c.reply);
            // These four kinds carry no values, so the result is the kind alone and the caller's
            // memory keeps its -7.
            int32_t untouched[4] = {-7, -7, -7, -7};
            EXPECT_EQ(RFnetGetResult(204, untouched), c.kind);
            EXPECT_EQ(untouched[0], -7);
        }
    }
    {
        RFnetGetConfig(204);
        // Names are matched without regard to case, and the unknown Foo is skipped. Repeat,
        // Switches and DebugFlags are read as binary digits, so 101 gives 5, 11 gives 3 even after
        // a blank, and 1000 gives 8. The other values are signed decimals.
        t.Answer(
            "VP netid=7,HOSTRATE=19200,Foo=3,Repeat=101,TxRetries=-2,Switches= 11,"
            "debugflags=1000,NetRate=4800");
        RFnetConfigRec config;
        // The fill pattern shows which fields are written. Those missing from the reply keep it,
        // so a caller who needs defaults must set them beforehand. The rate and the two buffer
        // sizes come from the link itself, not from the reply.
        std::memset(&config, 0xEE, sizeof config);
        EXPECT_EQ(RFnetGetResult(204, &config), 5);
        EXPECT_EQ(config.spare, int32_t(0xEEEEEEEE));
        EXPECT_EQ(config.rate, 19200);
        EXPECT_EQ(config.rxSize, 2048);
        EXPECT_EQ(config.txSize, 2048);
        EXPECT_EQ(config.NetId, 7);
        EXPECT_EQ(config.HostRate, 19200);
        EXPECT_EQ(config.Repeat, 5);
        EXPECT_EQ(config.TxRetries, -2);
        EXPECT_EQ(config.Switches, 3);
        EXPECT_EQ(config.DebugFlags, 8);
        EXPECT_EQ(config.NetRate, 4800);
        EXPECT_EQ(config.TimeoutAck, int32_t(0xEEEEEEEE));  // absent from the reply
    }
    {
        RFnetTermInfo(204, 5);
        // The seventh value is a group of binary digits: 1011 is 8 + 2 + 1 = 11.
        t.Answer("RTS 5=1,2,3,4,5,6,1011,7,8,9,10");
        RFnetTermInfoRec info{};
        EXPECT_EQ(RFnetGetResult(204, &info), 6);
        RFnetTermInfoRec want{5, 1, 2, 3, 4, 5, 6, 11, 7, 8, 9, 10};
        EXPECT_EQ(std::memcmp(&info, &want, sizeof info), 0);

        RFnetTermInfo(204, 0);
        t.Answer("RTS 0=1,2,3,4,5,6,7,8,9,10");  // terminal 0: no bits field
        // The 99 proves that the field is set to 0 when the reply has none, rather than left as it
        // was. The seventh value, 7, then belongs to the next field.
        info.bits = 99;
        EXPECT_EQ(RFnetGetResult(204, &info), 6);
        RFnetTermInfoRec zero{0, 1, 2, 3, 4, 5, 6, 0, 7, 8, 9, 10};
        EXPECT_EQ(std::memcmp(&info, &zero, sizeof info), 0);
    }
    {
        RFnetRepInfo(204, 3);
        // The repeater number and the last value are cut to their low byte: 259 - 256 = 3 and 513
        // - 512 = 1.
        t.Answer("RRS 259=10,20,30,40,50,60,70,513");
        RFnetRepInfoRec rep{};
        EXPECT_EQ(RFnetGetResult(204, &rep), 8);
        RFnetRepInfoRec want{3, 10, 20, 30, 40, 50, 60, 70, 1};
        EXPECT_EQ(std::memcmp(&rep, &want, sizeof rep), 0);
    }
    {
        RFnetGetRadioConfig(204, 1);
        // Only the low byte of the last value is kept: 300 - 256 = 44.
        t.Answer("VR 1,10,20,30,40,50,60,70,300");
        RFnetRadioConfigRec radio{};
        EXPECT_EQ(RFnetGetResult(204, &radio), 11);
        RFnetRadioConfigRec want{1, 10, 20, 30, 40, 50, 60, 70, 44};
        EXPECT_EQ(std::memcmp(&radio, &want, sizeof radio), 0);
    }
    {
        RFnetGetConfig(204);
        t.Answer("ERR 2");
        RFnetConfigRec config{};
        EXPECT_EQ(RFnetWaitResult(204), -1);
        EXPECT_EQ(RFnetGetResult(204, &config), -1);
        EXPECT_EQ(config.rate, 0);  // nothing written
        RFnetGetConfig(204);
        t.Answer("VP NetId=1");
        // A good reply is waiting here, so the -1 comes from the null record alone.
        EXPECT_EQ(RFnetGetResult(204, nullptr), -1);
    }
}

TEST(RadioResult, NoResultWhileTheReplyIsPendingOrAfterItTimedOut) {
    TableLink t(206);
    RFnetConfigRec config;
    std::memset(&config, 0x5A, sizeof config);
    const RFnetConfigRec untouched = config;
    ASSERT_EQ(RFnetGetConfig(206), 0);
    EXPECT_EQ(RFnetGetResult(206, &config), -1);  // pending
    // The acknowledgement comes first so that what runs out is the wait for the reply, not the
    // resending of the command frame.
    t.Receive(AckFrame('A', t.link->transmitSeq));
    t.Cycles(100);  // the reply timer runs out
    EXPECT_EQ(RFnetWaitResult(206), -1);
    EXPECT_EQ(RFnetGetResult(206, &config), -1);
    EXPECT_EQ(std::memcmp(&config, &untouched, sizeof config), 0);
}

// Each kind is tried with each text, matching or not. The parser must return the kind it was given
// however little the text holds, reading no further than the length passed in.
TEST(RadioResult, ShortAndBrokenRepliesStayInsideTheText) {
    const char* texts[] = {
        "RV", "TM", "TM 1", "VP", "VP Net", "VP NetId=", "RTS", "RTS 1", "RRS 1=", "VR", "VR 1,2"};
    for (int32_t kind = 1; kind <= 11; ++kind) {
        for (const char* text : texts) {
            union {
                char version[RFNET_VERSION_SIZE];
                RFnetConfigRec config;
            } record;
            std::memset(&record, 0x5A, sizeof record);
            LinkFacts facts{1, 2, 3};
            EXPECT_EQ(ParseResult(kind, reinterpret_cast<const uint8_t*>(text), std::strlen(text),
                                  facts, &record),
                      kind);
        }
    }
    char version[RFNET_VERSION_SIZE];
    // With nothing after the letters the version must come out as an empty, terminated string.
    EXPECT_EQ(ParseResult(1, reinterpret_cast<const uint8_t*>("RV"), 2, LinkFacts{}, version), 1);
    EXPECT_STREQ(version, "");
}

}  // namespace
}  // namespace dirir::test
