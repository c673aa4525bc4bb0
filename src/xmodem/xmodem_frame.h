// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// What the XMODEM receiver and sender share: the control bytes, the events a
// state is driven with, the record frame (Arm, Go, the consecutive-cancel
// detector, the cancel burst) and the tick processing.
//
// A block on the line (checksum variant, 128 data bytes):
//
//   +-----+-----+------+----------------------+-----+
//   | SOH | blk | ~blk |   128 data bytes     | sum |   sum = 8-bit sum of data
//   +-----+-----+------+----------------------+-----+
//
// A state machine never touches the port or the clock itself: the record
// reaches both through its line, the port layer by default, so tests and
// fuzzers drive a record byte by byte with a line of their own.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "common/platform.h"
#include "port/line.h"

namespace dirir {

constexpr uint8_t kSOH = 0x01;
constexpr uint8_t kEOT = 0x04;
constexpr uint8_t kACK = 0x06;
constexpr uint8_t kNAK = 0x15;
constexpr uint8_t kCAN = 0x18;
constexpr uint8_t kCrcRequest = 0x43;  // 'C', never honoured: checksum only
constexpr uint8_t kFill = 0x1A;

constexpr int32_t kBlockData = 128;
constexpr int32_t kNoTimeout = 65535;
constexpr int32_t kXModemPorts = 128;
constexpr int kCancelBurst = 6;
// Bytes handled in one tick at most, so a peer that floods the line cannot
// hold the tick (and every other timed transfer) forever.
constexpr int32_t kDrainLimit = 65536;

enum class XModemEvent : int32_t { Enter = 1, Tick = 2, Byte = 3, Timeout = 4 };

struct XModemFrame;
struct LineWatch;  // xmodem_line_watch.h
using XModemHandler = void (*)(XModemFrame& frame, XModemEvent event, uint8_t byte);

// The part of the receiver's and the sender's record that the shared steps use.
struct XModemFrame {
    int32_t port = 0;
    std::FILE* file = nullptr;
    int32_t canCount = 0;   // CAN bytes in a row while a header was awaited
    int32_t tickSlot = 0;   // 1..8, 0 = none
    bool beatHeld = false;  // TickAcquire succeeded and is not yet released
    uint32_t armTime = 0;
    int32_t timeout = kNoTimeout;  // ms; kNoTimeout = none armed
    // 1 running, 0 completed, negative: the error that ended the transfer.
    // Read without the tick lock by the status queries.
    std::atomic<int32_t> status{0};
    XModemHandler handler = nullptr;
    // Bytes that reach the record after its transfer ended (later in the
    // same drain) go here instead of to the state: the outcome is settled.
    void (*afterEnd)(XModemFrame& frame, uint8_t byte) = nullptr;
    // Runs first at every finish, whoever finishes (the tick, the line
    // watch, an abort): the receiver drops a temporary file it did not keep.
    void (*settleFile)(XModemFrame& frame) = nullptr;
    Line* line = nullptr;  // nullptr: the port layer
    // Purges of the line's receive queue so far: bytes a drain has read but
    // not yet handed on when a state purges go with the queue.
    uint32_t rxPurges = 0;
    // The thread that takes bytes as they arrive while the transfer runs;
    // kept after the end until the next start (a test waits for its end).
    std::shared_ptr<LineWatch> watch;
};

Line& LineOf(XModemFrame& frame);
// Purges the line's receive queue (and with the transmit queue too), together
// with what the current drain still holds. The port layer's result.
int32_t PurgeRx(XModemFrame& frame);
int32_t PurgeTxRx(XModemFrame& frame);

void Arm(XModemFrame& frame, int32_t timeout);
void Go(XModemFrame& frame, XModemHandler state);
// Passes an event to the current state. Once the transfer has ended, a byte
// goes to afterEnd and nothing else reaches the state.
void Dispatch(XModemFrame& frame, XModemEvent event, uint8_t byte = 0);
// Sets the final status; the first end of a transfer is the one that counts.
void End(XModemFrame& frame, int32_t status);
void SendByte(XModemFrame& frame, uint8_t byte);
void CancelBurst(XModemFrame& frame);
// Counts a CAN; true when it is the second (or later) in a row.
bool CancelDetected(XModemFrame& frame, uint8_t byte);
bool Running(const XModemFrame& frame);

// The received bytes into the current state, at most kDrainLimit of them,
// read a batch at a time; how many were handed on. Bytes behind the end of the transfer go to
// afterEnd.
int32_t DrainBytes(XModemFrame& frame);

// One tick of a transfer: drain the received bytes into the current state,
// pass Tick, fire the armed timeout. Returns true when the transfer has just
// ended (its status left 1): the caller then frees the slot, releases the
// beat and closes the file.
bool TickProcess(XModemFrame& frame);

// Binds the record to its port with nothing held (the first step of a start).
void StartReset(XModemFrame& frame, int32_t port);

// One direction per port: the receiver and the sender of a port index would
// drain the same bytes. True (and the port is this record's) unless this
// record or the other one of the port is running. Under the tick lock.
bool ClaimDirection(XModemFrame& frame, int32_t port);

// Port index as an XMODEM table index: 0..127, or -2 (the port layer's code
// for a bad index).
int32_t CheckXModemPort(int32_t port);

}  // namespace dirir
