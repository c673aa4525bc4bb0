// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The texts and messages a transfer puts on the line, built and read as pure
// functions so their bytes can be checked without a line.
//
//   data block to the terminal:  [marker 0|1][128 bytes of the file, 0x1A after its end]
//   end block:                   [2]
//   received message:            [tens digit][units digit][marker][0..128 data bytes]
#pragma once

#include <cstddef>
#include <cstdint>

namespace dirir {

constexpr int32_t kTransferBlockBytes = 128;
constexpr int32_t kTransferBlockMessageBytes = kTransferBlockBytes + 1;
// Longest opening command and longest received message (two digits, marker, 128 bytes).
constexpr int32_t kTransferMaxCommand = 131;
constexpr int32_t kTransferMaxReceived = 131;
// Filler of a short last block: the file's end is not on the line, so the
// terminal keeps it; 0x1A is what XMODEM fills with too.
constexpr uint8_t kTransferFiller = 0x1A;

constexpr uint8_t kMarkerFirst = 0;
constexpr uint8_t kMarkerNext = 1;
constexpr uint8_t kMarkerEnd = 2;

// Transfer kinds as NetmTransfer and NetmTransferInfo carry them.
enum TransferKind : int32_t {
    kProgToTerminal = 0,
    kProgFromTerminal = 1,
    kFileToTerminal = 2,
    kFileFromTerminal = 3,
};

inline bool IsTransmission(TransferKind kind) {
    return kind == kProgToTerminal || kind == kFileToTerminal;
}
inline bool IsProgram(TransferKind kind) {
    return kind == kProgToTerminal || kind == kProgFromTerminal;
}
// File number 0 names the program.
inline TransferKind KindFor(bool transmission, uint32_t fileNumber) {
    if (transmission) return fileNumber == 0 ? kProgToTerminal : kFileToTerminal;
    return fileNumber == 0 ? kProgFromTerminal : kFileFromTerminal;
}

// Opening command of a blocking transfer, written to out (no terminating zero
// counted); returns its length.
int32_t BuildBlockingOpening(TransferKind kind, uint32_t fileNumber,
                             char (&out)[kTransferMaxCommand + 1]);

// Opening command of a started transfer; display may be null or empty (no
// display command). Returns the length, or -1 when the display text holds a
// double quote or a control character (it would end the display command and
// smuggle in commands of its own) or the command would not fit 131 characters.
int32_t BuildStartedOpening(TransferKind kind, uint32_t fileNumber, const char* display,
                            char (&out)[kTransferMaxCommand + 1]);

// Data block: marker then count bytes (0 < count <= 128), the rest filler.
// Returns 129.
int32_t BuildDataBlock(uint8_t marker, const uint8_t* data, size_t count,
                       uint8_t (&out)[kTransferBlockMessageBytes]);
// End block: the single byte 2. Returns 1.
int32_t BuildEndBlock(uint8_t (&out)[kTransferBlockMessageBytes]);

struct ReceivedBlock {
    int32_t marker;       // 0, 1 or 2
    const uint8_t* data;  // into the message
    int32_t count;        // data bytes after the marker
};

// Reads a received message of m bytes (as QVnetmRxMsgBytes gave it) that
// should come from terminal. Returns 0, or -205 when it is too long, too
// short to hold a marker, carries other address digits or a marker other
// than 0, 1 and 2.
int32_t ParseReceivedBlock(const uint8_t* message, int32_t m, int32_t terminal,
                           ReceivedBlock* block);

}  // namespace dirir
