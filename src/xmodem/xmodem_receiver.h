// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// XMODEM receiver: one record per port index 0..127, five states, driven one
// byte at a time by the tick processing (or by a test through Dispatch).
#pragma once

#include <cstdint>

#include "common/replace_file.h"
#include "xmodem/xmodem_frame.h"

namespace dirir {

constexpr int32_t kBlockBytes = 131;  // after SOH: number, complement, data, checksum

struct XModemRxState : XModemFrame {
    int32_t startNakInterval = 10000;  // 4: between NAKs while the first block is awaited
    int32_t blockWait = 10000;         // 5: for the next header after an ACK or a NAK
    int32_t quietTime = 500;           // 6: silence needed after a header error
    int32_t blockTime = 10000;         // 7: for the 131 bytes after SOH
    uint16_t errorLimit = 10;          // 8: errors allowed since the last accepted block
    std::atomic<uint16_t> blocksReceived{0};
    uint8_t expectedBlock = 1;
    uint16_t errorCount = 0;
    uint16_t blockLength = 0;
    uint8_t blockBuffer[kBlockBytes] = {};
    // The file a start names is written here and takes its place at the
    // end of a completed transfer only (file is its stream meanwhile).
    ReplacementFile replacement;
};

// The states.
void FirstHeaderWait(XModemFrame& frame, XModemEvent event, uint8_t byte);
void FirstHeaderPurge(XModemFrame& frame, XModemEvent event, uint8_t byte);
void BlockBody(XModemFrame& frame, XModemEvent event, uint8_t byte);
void HeaderWait(XModemFrame& frame, XModemEvent event, uint8_t byte);
void HeaderPurge(XModemFrame& frame, XModemEvent event, uint8_t byte);

// The table entry of port index 0..127.
XModemRxState& XModemRxRecord(int32_t port);
void XModemRxSetDefaults(XModemRxState& rx);
// Parameter type 4..8; 0, or -412 for any other type.
int32_t XModemRxSetParam(XModemRxState& rx, int32_t type, int32_t value);
// Counters reset, status running, the first NAK sent and the start interval
// armed: what a start does once the file is open and the beat is held.
void XModemRxBegin(XModemRxState& rx, int32_t port, std::FILE* file);

// A file start under the tick lock, once the direction is claimed: the file
// named is written beside its place, the line purged, the beat and a slot
// held, the first NAK sent. XMODEM_OK or the code the start failed with.
int32_t XModemRxStart(XModemRxState& rx, int32_t port, const char* fileName);

}  // namespace dirir
