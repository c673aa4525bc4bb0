// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The line as the engines (network master, radio link, XMODEM) see it: the
// port layer's operations on a port index, the wait on the line and the
// clock, behind one interface. PortLayerLine() is the port layer itself; tests
// and fuzzers put a line of their own in its place to drive an engine byte by
// byte without a port or a clock.
//
// An engine takes its bytes with ReadWaiting: every byte waiting, up to the
// buffer's size, in one call that never blocks (one read() or recv() on
// POSIX), and feeds its byte machine from the buffer one byte at a time. A
// poll then costs one write, one wait and one or two reads.
#pragma once

#include <cstdint>

#include "common/platform.h"
#include "port/line_settings.h"
#include "port/line_wait.h"

namespace dirir {

// Every call returns what the port layer's matching Com... call returns
// (0 or a count, else a negative COM_ERR_... code).
class Line {
  public:
    virtual int32_t Open(int32_t port, const LineSettings& settings, int32_t txQueueSize,
                         int32_t rxQueueSize) = 0;
    virtual int32_t Config(int32_t port, const LineSettings& settings) = 0;
    virtual int32_t Close(int32_t port) = 0;
    virtual int32_t Control(int32_t port, LineControl control, bool on) = 0;  // DTR, RTS, break
    // Takes every byte waiting, at most n, without blocking: how many (0 when
    // none, or when the peer has gone), or a negative code.
    virtual int32_t ReadWaiting(int32_t port, uint8_t* buffer, uint32_t n) = 0;
    // All n bytes (n <= 65535) or a negative code (ComTxData).
    virtual int32_t Write(int32_t port, const uint8_t* data, uint32_t n) = 0;
    virtual int32_t ClearRx(int32_t port) = 0;
    virtual int32_t ClearTx(int32_t port) = 0;
    virtual int32_t ClearTxRx(int32_t port) = 0;
    // Sleeps until bytes are waiting, wake is set or the time runs out
    // (WaitOnLine has the contract).
    virtual LineWait Wait(int32_t port, const WakeEvent& wake, uint32_t milliseconds) = 0;
    // Milliseconds, wrapping: the system's tick count.
    virtual uint32_t Now() { return TickCount(); }

    int32_t WriteByte(int32_t port, uint8_t byte) { return Write(port, &byte, 1); }

  protected:
    ~Line() = default;
};

// The port layer's line (one shared instance; the port index says which port).
Line& PortLayerLine();

// The batch read on a port index: the index check (-2), the port open (-11),
// then the back-end's readWaiting. ReadWaiting of PortLayerLine() calls it.
int32_t PortReadWaiting(int32_t port, uint8_t* buffer, uint32_t n);

}  // namespace dirir
