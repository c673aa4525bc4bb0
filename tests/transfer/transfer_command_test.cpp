// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "transfer/transfer_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DIRir32.h"
#include "guarded_text.h"

namespace dirir {
namespace {

// Checks the text and byte layouts of file transfers without a line or a terminal: the opening
// commands, the data and end blocks sent, and the parsing of blocks received. Blocking and Started
// turn the builders' buffer and length into a string, with "<refused>" for a negative length, so
// good and bad input compare in the same way. Message builds the raw input for the parser tests.
std::string Blocking(TransferKind kind, uint32_t n) {
    char out[kTransferMaxCommand + 1];
    const int32_t length = BuildBlockingOpening(kind, n, out);
    // The string is cut by the returned length, not by a terminating zero, so a wrong length fails
    // the comparison too.
    return length < 0 ? "<refused>" : std::string(out, size_t(length));
}

std::string Started(TransferKind kind, uint32_t n, const char* display) {
    char out[kTransferMaxCommand + 1];
    const int32_t length = BuildStartedOpening(kind, n, display, out);
    return length < 0 ? "<refused>" : std::string(out, size_t(length));
}

TEST(TransferCommand, BlockingOpeningCommands) {
    EXPECT_EQ(Blocking(kProgToTerminal, 0), "RXPROG\r");
    EXPECT_EQ(Blocking(kFileToTerminal, 7), "CLOSE 7\rKILL 7\rRXFILE 7\r");
    EXPECT_EQ(Blocking(kProgFromTerminal, 0), "TXPROG\r");
    // The largest 32-bit number must print as unsigned. Only the direction to the terminal has
    // KILL; fetching a file must not delete it first.
    EXPECT_EQ(Blocking(kFileFromTerminal, 4294967295u), "CLOSE 4294967295\rTXFILE 4294967295\r");
}

TEST(TransferCommand, StartedFileTransmissionForFile5WithDisplayAbc) {
    const std::string text = Started(kFileToTerminal, 5, "ABC");
    EXPECT_EQ(text, "CLOSE 5\r KILL 5\r CLD\rDISP \"ABC\"\rRXFILE 5\r");
    // 8 for CLOSE, 8 for KILL and 5 for CLD, each with its leading space if any, then 11 for DISP
    // and 9 for RXFILE, carriage returns included.
    EXPECT_EQ(text.size(), 41u);
}

// Covers each kind with and without a display text. Bytes above 0x7F pass through unchanged, while
// a quote or a control character such as a tab refuses the whole command instead of being dropped.
TEST(TransferCommand, StartedOpeningCommands) {
    struct Case {
        TransferKind kind;
        uint32_t n;
        const char* display;
        const char* expected;
    } cases[] = {
        {kProgToTerminal, 0, nullptr, "CLD\rRXPROG\r"},
        {kProgToTerminal, 0, "Hi there", "CLD\rDISP \"Hi there\"\rRXPROG\r"},
        {kProgFromTerminal, 0, nullptr, "CLD\rTXPROG\r"},
        {kProgFromTerminal, 0, "x", "CLD\rDISP \"x\"\rTXPROG\r"},
        {kFileToTerminal, 12, nullptr, "CLOSE 12\r KILL 12\r CLD\rRXFILE 12\r"},
        {kFileFromTerminal, 3, nullptr, "CLOSE 3\r CLD\rTXFILE 3\r"},
        {kFileFromTerminal, 3, "Recep\xE7\xE3o",
         "CLOSE 3\r CLD\rDISP \"Recep\xE7\xE3o\"\rTXFILE 3\r"},
        // An empty display text shows nothing, like none.
        {kFileFromTerminal, 3, "", "CLOSE 3\r CLD\rTXFILE 3\r"},
        // Text that would close the quotes or start a new command line.
        {kFileToTerminal, 1, "A\"\rKILL 2", "<refused>"},
        {kFileToTerminal, 1, "A\rKILL 2", "<refused>"},
        {kFileToTerminal, 1, "tab\there", "<refused>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Started(c.kind, c.n, c.display), c.expected) << c.expected;
}

TEST(TransferCommand, StartedOpeningFitsExactly131Characters) {
    // "CLOSE 5\r KILL 5\r CLD\r" + "DISP \"" + text + "\"\r" + "RXFILE 5\r": 41 - 3 fixed
    const size_t fixed = 38;
    // With the limit of 131 from the test's name this is 93 characters, which fills the command
    // exactly.
    const std::string fits(kTransferMaxCommand - fixed, 'x');
    EXPECT_EQ(Started(kFileToTerminal, 5, fits.c_str()).size(), size_t(kTransferMaxCommand));
    const std::string tooLong = fits + "x";
    // One character more must be refused, not cut short, since a cut could lose the closing quote
    // or the RXFILE line.
    EXPECT_EQ(Started(kFileToTerminal, 5, tooLong.c_str()), "<refused>");
    // The longest file numbers still leave the longest plain command in room.
    EXPECT_NE(Started(kFileToTerminal, 4294967295u, "ok"), "<refused>");
}

// A display text without an end is read only as far as it could fit.
TEST(TransferCommand, DisplayTextWithoutAnEndIsRefusedUnread) {
    // One length just past the limit and one far past it.
    for (size_t length : {size_t(kTransferMaxCommand) + 1, size_t(400)}) {
        test::GuardedText text(length, 'x');
        ASSERT_NE(text.get(), nullptr);
        EXPECT_EQ(Started(kFileToTerminal, 5, text.get()), "<refused>") << length;
        // The public call must report the same refusal as an argument error.
        EXPECT_EQ(QVnetmRxFileStart(0, 1, "unused.bin", 5, text.get()), NETM_TRANSFER_ARGUMENT);
    }
}

// The first argument is true for transfers to the terminal; any number but 0 selects a file.
TEST(TransferCommand, FileNumberZeroIsTheProgram) {
    EXPECT_EQ(KindFor(true, 0), kProgToTerminal);
    EXPECT_EQ(KindFor(true, 1), kFileToTerminal);
    EXPECT_EQ(KindFor(false, 0), kProgFromTerminal);
    EXPECT_EQ(KindFor(false, 9), kFileFromTerminal);
}

TEST(TransferCommand, ShortLastBlockCarries128BytesWithFiller) {
    std::vector<uint8_t> file(300);
    for (size_t i = 0; i < file.size(); ++i) file[i] = uint8_t(i);
    uint8_t out[kTransferBlockMessageBytes];
    // 300 bytes leave 300 - 2 * 128 = 44 for the third block. The length is still 129: the marker
    // and a full 128 data bytes, the last 84 of them filler.
    ASSERT_EQ(BuildDataBlock(kMarkerNext, file.data() + 256, 44, out), 129);
    EXPECT_EQ(out[0], 1);
    for (int i = 0; i < 44; ++i) EXPECT_EQ(out[1 + i], uint8_t(256 + i));
    for (int i = 44; i < 128; ++i) EXPECT_EQ(out[1 + i], kTransferFiller);
    // The end block is the marker alone, so the data left in out from the call before is not part
    // of it.
    ASSERT_EQ(BuildEndBlock(out), 1);
    EXPECT_EQ(out[0], 2);
}

// Lays out a message as received: address digits, marker, then letters as data. The digits are
// text so that a case can hold bad ones such as "0x".
std::vector<uint8_t> Message(const std::string& digits, int marker, size_t data) {
    std::vector<uint8_t> m(digits.begin(), digits.end());
    m.push_back(uint8_t(marker));
    for (size_t i = 0; i < data; ++i) m.push_back(uint8_t('a' + i % 26));
    m.push_back(0);  // QVnetmRxMsg's terminating zero
    return m;
}

// The limit is 131 bytes without the closing zero: 2 digits, 1 marker and 128 data bytes pass, and
// one data byte more is refused. An end block may carry data, as the case with 9 bytes shows.
TEST(TransferCommand, ReceivedMessages) {
    struct Case {
        std::string digits;
        int marker;
        size_t data;
        int32_t terminal;
        int32_t expected;
        int32_t count;
    } cases[] = {
        {"07", 0, 128, 7, 0, 128},
        {"07", 1, 5, 7, 0, 5},
        {"07", 2, 0, 7, 0, 0},
        {"07", 2, 9, 7, 0, 9},
        {"32", 1, 1, 32, 0, 1},
        {"08", 0, 10, 7, NETM_TRANSFER_PROTOCOL, 0},    // another terminal's digits
        {"07", 3, 10, 7, NETM_TRANSFER_PROTOCOL, 0},    // marker 3
        {"07", 0xFF, 1, 7, NETM_TRANSFER_PROTOCOL, 0},  // marker -1 as a signed byte
        {"0x", 0, 1, 0, NETM_TRANSFER_PROTOCOL, 0},     // not digits
        {"07", 0, 129, 7, NETM_TRANSFER_PROTOCOL, 0},   // 132 bytes
    };
    for (const Case& c : cases) {
        const auto m = Message(c.digits, c.marker, c.data);
        ReceivedBlock block{};
        // The length passed leaves out the closing zero that Message adds; counting it would make
        // each count one too high.
        EXPECT_EQ(ParseReceivedBlock(m.data(), int32_t(m.size() - 1), c.terminal, &block),
                  c.expected)
            << c.digits << " marker " << c.marker << " data " << c.data;
        if (c.expected == 0) {
            EXPECT_EQ(block.marker, c.marker);
            EXPECT_EQ(block.count, c.count);
            // The block points into the message and holds no copy, so m must outlive it.
            EXPECT_EQ(block.data, m.data() + 3);
        }
    }
    // Just the address digits: no marker to act on.
    const uint8_t digitsOnly[] = {'0', '7', 0};
    // The zero after the digits is only the terminator, yet it equals marker 0; the length of 2
    // must keep it from being taken for a first block.
    ReceivedBlock block{};
    EXPECT_EQ(ParseReceivedBlock(digitsOnly, 2, 7, &block), NETM_TRANSFER_PROTOCOL);
}

}  // namespace
}  // namespace dirir
