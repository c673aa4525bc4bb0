// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The port table: 384 ComPort records, indexed by port index, all zero at
// load (closed, serial, no address). Nothing outside src/port/ touches it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "DIRir32.h"
#include "common/platform.h"

namespace dirir {

constexpr int32_t kPortCount = COM_PORT_COUNT;
constexpr int32_t kMinQueueSize = 16;
constexpr int32_t kMaxQueueSize = 65500;
constexpr int32_t kMaxAddressLength = 100;
constexpr int32_t kMaxDevicePathLength = 255;
constexpr int kLineWaiters = 4;  // workers that can sleep on one port at once

// Driver error counters whose growth sets a line-error flag (serial only).
enum DriverCounter {
    kCountRxOver,
    kCountOverrun,
    kCountParity,
    kCountFrame,
    kCountBreak,
    kDriverCounters
};

// Serial ports only: the device, its stored settings and what its driver
// reports (serial_port.cpp over serial_device_*.cpp).
struct SerialDevice {
    intptr_t handle;  // the open descriptor (POSIX) or file handle (Windows)
    // As given to the last ComOpen / ComConfig (ComGetConfig reports these).
    int32_t rate;
    int32_t dataBits;
    int32_t stopBits;  // as passed: 1 one stop bit, anything else two
    int32_t parity;    // 0 none, 1 odd, 2 even, 3 mark, 4 space
    int32_t txFlow;
    int32_t rxFlow;
    // The device this index opens; empty means the system's default for it.
    char path[kMaxDevicePathLength + 1];
    // The driver's error counters when last looked at, and whether the driver
    // keeps them at all (a pty does not).
    bool hasDriverCounters;
    bool isPty;  // the device is a pseudo-terminal
    std::atomic<uint32_t> driverCounts[kDriverCounters];
};

// TCP ports only: the connection and its peer (tcp_port.cpp over tcp_*.cpp).
struct TcpLink {
    int socket;
    uint8_t* peekBuffer;                  // rxQueueSize bytes
    char address[kMaxAddressLength + 1];  // not empty: a TCP port
    int32_t port;                         // the peer's TCP port
    std::atomic<int32_t> socketError;     // the system's code of the last failed socket call
    // A socket call failed for good (reset, broken pipe); the counts and
    // purges report it until the port is closed.
    std::atomic<bool> failed;
    std::mutex peekLock;  // two counts at once share the peek buffer
    // IsTcpPort for calls that may run while ComSetAddress writes the address.
    std::atomic<bool> bound;
};

struct ComPort {
    std::atomic<int32_t> open;  // 1 while open
    int32_t portIndex;
    int32_t txQueueSize;
    int32_t rxQueueSize;
    // OR of the flags seen since open or ComClearErrors. Two status queries may
    // run at once (a worker reading, the host checking errors), so flags are
    // added with an atomic OR and never lost.
    std::atomic<int32_t> lineErrors;
    // The system's code for why the last ComOpen failed; 0 after a success.
    std::atomic<int32_t> openError;
    SerialDevice serial;
    TcpLink tcp;

    // -- the record's lifetime across threads --
    // Open, close and the two bindings of one index run one at a time.
    std::mutex lifecycle;
    // Calls in progress on the open port (PortUse). ComClose marks the port
    // closed and closing, then waits for them before it releases the device,
    // the socket or the peek buffer; a call that starts meanwhile gets -11.
    std::atomic<int32_t> users;
    std::atomic<bool> closing;
    // Announced by the last call to leave a closing port. (Not an atomic
    // wait on users: mingw's libstdc++ can miss its notify, and the close
    // would then wait for ever.)
    ChangeSignal usersDone;
    // Workers sleeping on the line (WaitOnLine) hold a use while they sleep;
    // ComClose sets their wake events so they let go at once.
    std::mutex waitersLock;
    const WakeEvent* waiters[kLineWaiters];
};

// The record of a port index already known to be in 0..383.
ComPort& PortAt(int32_t port);

inline bool ValidPortIndex(int32_t port) {
    return port >= 0 && port < kPortCount;
}

// The binding rule: a port with an address is a TCP port.
inline bool IsTcpPort(const ComPort& p) {
    return p.tcp.bound.load(std::memory_order_acquire);
}

// One call's use of a port. While it lives the port is not released under
// it: ComClose waits for it to end. Open() tells whether the port was open
// when the use began (else the call returns -11 and touches nothing).
class PortUse {
  public:
    explicit PortUse(ComPort& p);
    ~PortUse();
    PortUse(const PortUse&) = delete;
    PortUse& operator=(const PortUse&) = delete;
    bool Open() const { return open_; }

  private:
    ComPort& p_;
    bool open_;
};

// Marks an open port closed and waits until no call is using it; the caller
// then releases what the port holds. Called with p.lifecycle held.
void RetirePort(ComPort& p);
// Ends what RetirePort began, once the port's resources are released.
void RetireDone(ComPort& p);

// A worker's wake event registered for the length of its sleep on the line,
// so that a close wakes it. False when the port is closing (do not sleep on
// it) or no place is free (sleep without watching the line).
class LineWaiter {
  public:
    LineWaiter(ComPort& p, const WakeEvent& wake);
    ~LineWaiter();
    LineWaiter(const LineWaiter&) = delete;
    LineWaiter& operator=(const LineWaiter&) = delete;
    bool Registered() const { return slot_ >= 0; }

  private:
    ComPort& p_;
    int slot_ = -1;
};

// Adds a line-error flag for every driver counter that grew since it was last
// looked at. Two status queries may run at once: each baseline only moves
// forward (compare-exchange) and flags are ORed in atomically, so none is lost.
void AddDriverCounts(ComPort& p, const uint32_t (&now)[kDriverCounters]);

}  // namespace dirir
