// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The port layer's line for the engines: the Com... exports, the batch read
// and the wait on the line.
#include "DIRir32.h"
#include "port/line.h"
#include "port/port_backend.h"
#include "port/port_table.h"

namespace dirir {

// The checks run in a fixed order: a bad index, then a null buffer, then a closed port. A null
// buffer is therefore refused even when n is 0.
int32_t PortReadWaiting(int32_t port, uint8_t* buffer, uint32_t n) {
    if (!ValidPortIndex(port)) return COM_ERR_DEVICE;
    if (!buffer) return COM_ERR_ARGUMENT;
    ComPort& p = PortAt(port);
    // Held until the return, so a close on another thread waits for the read before it releases
    // the device or socket.
    PortUse use(p);
    if (!use.Open()) return COM_ERR_NOT_OPEN;
    // The back-ends' readWaiting requires n > 0. Testing after Open() lets an empty read on a
    // closed port still report COM_ERR_NOT_OPEN.
    if (n == 0) return 0;
    return BackendFor(p).readWaiting(p, buffer, n);
}

namespace {

// Holds no state: every call names its port by index, so one object serves all ports and threads.
class PortLayer final : public Line {
  public:
    int32_t Open(int32_t port, const LineSettings& s, int32_t txQueueSize,
                 int32_t rxQueueSize) override {
        return ComOpen(port, s.rate, s.dataBits, s.stopBits, s.parity, s.txFlow, s.rxFlow,
                       txQueueSize, rxQueueSize);
    }
    int32_t Config(int32_t port, const LineSettings& s) override {
        return ComConfig(port, s.rate, s.dataBits, s.stopBits, s.parity, s.txFlow, s.rxFlow);
    }
    int32_t Close(int32_t port) override { return ComClose(port); }
    // Calls the back-end table directly, so it makes the index and open checks itself.
    int32_t Control(int32_t port, LineControl control, bool on) override {
        if (!ValidPortIndex(port)) return COM_ERR_DEVICE;
        ComPort& p = PortAt(port);
        PortUse use(p);
        if (!use.Open()) return COM_ERR_NOT_OPEN;
        return BackendFor(p).lineControl(p, control, on);
    }
    int32_t ReadWaiting(int32_t port, uint8_t* buffer, uint32_t n) override {
        return PortReadWaiting(port, buffer, n);
    }
    int32_t Write(int32_t port, const uint8_t* data, uint32_t n) override {
        // n must fit in int32_t: 2147483648 would arrive as -2147483648.
        return ComTxData(port, data, static_cast<int32_t>(n));
    }
    int32_t ClearRx(int32_t port) override { return ComClearRxBuffer(port); }
    int32_t ClearTx(int32_t port) override { return ComClearTxBuffer(port); }
    int32_t ClearTxRx(int32_t port) override { return ComClearTxRx(port); }
    LineWait Wait(int32_t port, const WakeEvent& wake, uint32_t milliseconds) override {
        return WaitOnLine(port, wake, milliseconds);
    }
};

// Constant-initialized, so other static initializers can already use it.
constinit PortLayer portLayer;

}  // namespace

Line& PortLayerLine() {
    return portLayer;
}

}  // namespace dirir
