// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// One table of operations per kind of port, chosen per call by the binding
// rule: serial (serial_port.cpp, over the per-system device calls of
// serial_device.h) or TCP (tcp_port.cpp, over the per-system socket calls of
// tcp_socket.h).
// The exported Com... functions run the common argument checks and then the
// back-end's operation; every operation gets an open port (except open).
#pragma once

#include <cstdint>

#include "common/platform.h"
#include "port/line_settings.h"
#include "port/port_table.h"

namespace dirir {

struct PortBackend {
    // Opens a closed port; fills the record and sets open on success.
    int32_t (*open)(ComPort& p, int32_t port, const LineSettings& line, int32_t txQueueSize,
                    int32_t rxQueueSize);
    int32_t (*close)(ComPort& p);
    int32_t (*config)(ComPort& p, const LineSettings& line);
    int32_t (*getnRx)(ComPort& p);
    int32_t (*getnTx)(ComPort& p);
    int32_t (*getfRx)(ComPort& p);
    int32_t (*getfTx)(ComPort& p);
    int32_t (*getErrors)(ComPort& p);  // TCP: also on a closed port
    int32_t (*clearErrors)(ComPort& p);
    int32_t (*clearRx)(ComPort& p);
    int32_t (*clearTx)(ComPort& p);
    int32_t (*clearTxRx)(ComPort& p);
    int32_t (*rxChar)(ComPort& p);
    int32_t (*rxData)(ComPort& p, uint8_t* buffer, uint32_t n);  // n 0..65535
    int32_t (*txChar)(ComPort& p, uint8_t byte);
    int32_t (*txData)(ComPort& p, const uint8_t* buffer, uint32_t n);
    int32_t (*modemLine)(ComPort& p, ModemLine line);  // 1 on, 0 off
    int32_t (*lineControl)(ComPort& p, LineControl control, bool on);
    // Sleeps until bytes have arrived, the wake event is set or the time runs
    // out (WaitOnLine in line_wait.h has the contract). A back-end that cannot
    // watch its line sleeps at most kFixedCycleMs (FixedCycleWait): kTimedOut
    // is for a line watched the whole time.
    WaitResult (*waitRx)(ComPort& p, const WakeEvent& wake, uint32_t milliseconds);
    // The batch read: every byte waiting, at most n (n > 0), in one call that
    // never blocks (one read()/recv() on POSIX). How many, 0 when none or the
    // peer has gone, else a negative code.
    int32_t (*readWaiting)(ComPort& p, uint8_t* buffer, uint32_t n);
};

// The fallback for a line that cannot be watched: look again this often.
constexpr uint32_t kFixedCycleMs = 10;

// kWoken, or kCycleEnded after at most kFixedCycleMs (bytes may be waiting).
inline WaitResult FixedCycleWait(const WakeEvent& wake, uint32_t milliseconds) {
    const uint32_t ms = milliseconds < kFixedCycleMs ? milliseconds : kFixedCycleMs;
    return wake.Wait(ms) ? WaitResult::kWoken : WaitResult::kCycleEnded;
}

extern const PortBackend kSerialBackend;
extern const PortBackend kTcpBackend;

inline const PortBackend& BackendFor(const ComPort& p) {
    return IsTcpPort(p) ? kTcpBackend : kSerialBackend;
}

}  // namespace dirir
