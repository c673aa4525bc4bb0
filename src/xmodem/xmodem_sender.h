// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// XMODEM sender: one record per port index 0..127, three states, driven one
// byte at a time by the tick processing (or by a test through Dispatch).
#pragma once

#include <cstdint>

#include "xmodem/xmodem_frame.h"

namespace dirir {

constexpr uint16_t kRetryLimit = 10;

struct XModemTxState : XModemFrame {
    int32_t startWait = 60000;  // 1: from the start, for the receiver's first NAK
    int32_t ackWait = 1000;     // 2: for the answer to a block
    int32_t eotAckWait = 1000;  // 3: for the answer to EOT
    std::atomic<uint16_t> blocksSent{0};
    std::atomic<uint16_t> blocksTotal{0};
    uint8_t blockNumber = 0;
    uint16_t retryCount = 0;
    uint8_t data[kBlockData] = {};
};

// The states.
void NakWait(XModemFrame& frame, XModemEvent event, uint8_t byte);
void AckWait(XModemFrame& frame, XModemEvent event, uint8_t byte);
void EotAckWait(XModemFrame& frame, XModemEvent event, uint8_t byte);

// The table entry of port index 0..127.
XModemTxState& XModemTxRecord(int32_t port);
void XModemTxSetDefaults(XModemTxState& tx);
// Parameter type 1..3; 0, or -412 for any other type.
int32_t XModemTxSetParam(XModemTxState& tx, int32_t type, int32_t value);
// Blocks in a file of this many bytes (16 bits, as the record keeps them).
uint16_t XModemBlocksFor(int64_t length);
// Counters reset, status running, the first NAK awaited: what a start does
// once the file is open and the beat is held.
void XModemTxBegin(XModemTxState& tx, int32_t port, std::FILE* file, uint16_t blocksTotal);

// A file start under the tick lock, once the direction is claimed: the file
// opened and measured, the line purged, the beat and a slot held.
// XMODEM_OK or the code the start failed with.
int32_t XModemTxStart(XModemTxState& tx, int32_t port, const char* fileName);

}  // namespace dirir
