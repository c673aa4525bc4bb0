// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The exported Com... functions: argument checks in their documented order,
// then the serial or TCP back-end by the binding rule.
#include <cstring>
#include <mutex>

#include "DIRir32.h"
#include "port/port_backend.h"
#include "port/port_table.h"

using namespace dirir;

namespace {

// Only the low 16 bits of a length count.
uint32_t Length16(int32_t length) {
    // 65535 stays as it is, 65536 becomes 0, 65537 becomes 1 and -1 becomes 65535.
    return static_cast<uint32_t>(length) & 0xFFFFu;
}

int32_t GetConfigItem(const ComPort& p, int32_t item) {
    switch (item) {
        case COM_CFG_RATE:
            return p.serial.rate;
        case COM_CFG_DATA_BITS:
            return p.serial.dataBits;
        case COM_CFG_STOP_BITS:
            return p.serial.stopBits;
        case COM_CFG_PARITY:
            return p.serial.parity;
        case COM_CFG_TX_FLOW:
            return p.serial.txFlow;
        case COM_CFG_RX_FLOW:
            return p.serial.rxFlow;
        // Item 8 is the receive queue, item 9 the transmit queue.
        case COM_CFG_RX_QUEUE:
            return p.rxQueueSize;
        case COM_CFG_TX_QUEUE:
            return p.txQueueSize;
        default:
            return COM_ERR_ARGUMENT;
    }
}

// Index check (-2), then the port must be open (-11), then op on it while the
// use keeps a concurrent ComClose from releasing the port.
template <typename Op>
int32_t OnOpenPort(int32_t port, Op op) {
    if (!ValidPortIndex(port)) return COM_ERR_DEVICE;
    ComPort& p = PortAt(port);
    // Lives until op has returned, so the whole back-end call is covered, not just the open check.
    PortUse use(p);
    if (!use.Open()) return COM_ERR_NOT_OPEN;
    return op(p, BackendFor(p));
}

int32_t SetLine(int32_t port, int32_t state, LineControl control) {
    return OnOpenPort(port, [=](ComPort& p, const PortBackend& b) {
        // Tested after the port checks, so a closed port gives COM_ERR_NOT_OPEN even with a bad
        // state. The cast gives both returns of the lambda one type, as deduction requires.
        if (state != 0 && state != 1) return static_cast<int32_t>(COM_ERR_STATE);
        return b.lineControl(p, control, state == 1);
    });
}

int32_t GetLine(int32_t port, ModemLine line) {
    return OnOpenPort(port,
                      [line](ComPort& p, const PortBackend& b) { return b.modemLine(p, line); });
}

}  // namespace

extern "C" DIRIR_FN(ComOpen)(int32_t port, int32_t rate, int32_t dataBits, int32_t stopBits,
                             int32_t parity, int32_t txFlow, int32_t rxFlow, int32_t txQueueSize,
                             int32_t rxQueueSize) noexcept {
    if (!ValidPortIndex(port)) return COM_ERR_DEVICE;
    ComPort& p = PortAt(port);
    std::lock_guard<std::mutex> life(p.lifecycle);
    if (p.open.load()) return COM_ERR_PORT_OPEN;
    const LineSettings line{rate, dataBits, stopBits, parity, txFlow, rxFlow};
    p.openError.store(0);
    if (IsTcpPort(p)) return kTcpBackend.open(p, port, line, txQueueSize, rxQueueSize);
    if (txQueueSize < kMinQueueSize || txQueueSize > kMaxQueueSize || rxQueueSize < kMinQueueSize ||
        rxQueueSize > kMaxQueueSize)
        return COM_ERR_QUEUE_SIZE;
    return kSerialBackend.open(p, port, line, txQueueSize, rxQueueSize);
}

extern "C" DIRIR_FN(ComConfig)(int32_t port, int32_t rate, int32_t dataBits, int32_t stopBits,
                               int32_t parity, int32_t txFlow, int32_t rxFlow) noexcept {
    // Capturing by reference is enough because OnOpenPort runs the lambda before it returns.
    return OnOpenPort(port, [&](ComPort& p, const PortBackend& b) {
        return b.config(p, LineSettings{rate, dataBits, stopBits, parity, txFlow, rxFlow});
    });
}

extern "C" DIRIR_FN(ComClose)(int32_t port) noexcept {
    if (!ValidPortIndex(port)) return COM_ERR_DEVICE;
    ComPort& p = PortAt(port);
    // The same lock as ComOpen, so of two closes at once the second finds the port closed and gets
    // COM_ERR_NOT_OPEN.
    std::lock_guard<std::mutex> life(p.lifecycle);
    if (!p.open.load()) return COM_ERR_NOT_OPEN;
    // Calls in progress finish first (none waits for data; a write held by
    // the line gives up as soon as it sees the close); later ones get -11.
    RetirePort(p);
    // Runs between RetirePort and RetireDone, when no other call is using the port. The result is
    // held back so that RetireDone runs even when the close reports an error.
    const int32_t rc = BackendFor(p).close(p);
    RetireDone(p);
    return rc;
}

extern "C" DIRIR_FN(ComGetConfig)(int32_t port, int32_t item) noexcept {
    if (!ValidPortIndex(port)) return COM_ERR_DEVICE;
    ComPort& p = PortAt(port);
    // Comes before the open check, so a TCP port gets this answer for every item, COM_CFG_OPEN
    // included, whether open or closed.
    if (IsTcpPort(p)) return COM_ERR_ARGUMENT;
    PortUse use(p);  // the stored settings are not rewritten by a reopen meanwhile
    // Answered ahead of the check below, so a closed serial port gives 0 here and not an error.
    if (item == COM_CFG_OPEN) return use.Open() ? 1 : 0;
    if (!use.Open()) return COM_ERR_NOT_OPEN;
    return GetConfigItem(p, item);
}

extern "C" DIRIR_FN(ComGetnRx)(int32_t port) noexcept {
    return OnOpenPort(port, [](ComPort& p, const PortBackend& b) { return b.getnRx(p); });
}

extern "C" DIRIR_FN(ComGetnTx)(int32_t port) noexcept {
    return OnOpenPort(port, [](ComPort& p, const PortBackend& b) { return b.getnTx(p); });
}

extern "C" DIRIR_FN(ComGetfRx)(int32_t port) noexcept {
    return OnOpenPort(port, [](ComPort& p, const PortBackend& b) { return b.getfRx(p); });
}

extern "C" DIRIR_FN(ComGetfTx)(int32_t port) noexcept {
    return OnOpenPort(port, [](ComPort& p, const PortBackend& b) { return b.getfTx(p); });
}

extern "C" DIRIR_FN(ComGetErrors)(int32_t port) noexcept {
    if (!ValidPortIndex(port)) return COM_ERR_DEVICE;
    ComPort& p = PortAt(port);
    // A TCP port reports its socket error also while closed (after a failed open).
    if (IsTcpPort(p)) return kTcpBackend.getErrors(p);
    PortUse use(p);
    if (!use.Open()) return COM_ERR_NOT_OPEN;
    // The serial table can be named directly, since TCP ports have already returned.
    return kSerialBackend.getErrors(p);
}

// Needs an open port with either back-end, unlike ComGetErrors, which also answers for a closed
// TCP port.
extern "C" DIRIR_FN(ComClearErrors)(int32_t port) noexcept {
    return OnOpenPort(port, [](ComPort& p, const PortBackend& b) { return b.clearErrors(p); });
}

extern "C" DIRIR_FN(ComClearRxBuffer)(int32_t port) noexcept {
    return OnOpenPort(port, [](ComPort& p, const PortBackend& b) { return b.clearRx(p); });
}

extern "C" DIRIR_FN(ComClearTxBuffer)(int32_t port) noexcept {
    return OnOpenPort(port, [](ComPort& p, const PortBackend& b) { return b.clearTx(p); });
}

extern "C" DIRIR_FN(ComClearTxRx)(int32_t port) noexcept {
    return OnOpenPort(port, [](ComPort& p, const PortBackend& b) { return b.clearTxRx(p); });
}

extern "C" DIRIR_FN(ComRxChar)(int32_t port) noexcept {
    return OnOpenPort(port, [](ComPort& p, const PortBackend& b) { return b.rxChar(p); });
}

extern "C" DIRIR_FN(ComRxData)(int32_t port, uint8_t* buffer, int32_t length) noexcept {
    return OnOpenPort(port, [=](ComPort& p, const PortBackend& b) {
        // Refused even when the length is 0, but only after the port checks: a null buffer on a
        // closed port gives COM_ERR_NOT_OPEN.
        if (!buffer) return static_cast<int32_t>(COM_ERR_ARGUMENT);
        return b.rxData(p, buffer, Length16(length));
    });
}

extern "C" DIRIR_FN(ComTxChar)(int32_t port, int32_t character) noexcept {
    return OnOpenPort(port, [=](ComPort& p, const PortBackend& b) {
        // Only the low 8 bits are sent: 0x141 goes out as 0x41, and -1 as 0xFF.
        return b.txChar(p, static_cast<uint8_t>(character & 0xFF));
    });
}

extern "C" DIRIR_FN(ComTxData)(int32_t port, const uint8_t* buffer, int32_t length) noexcept {
    return OnOpenPort(port, [=](ComPort& p, const PortBackend& b) {
        if (!buffer) return static_cast<int32_t>(COM_ERR_ARGUMENT);
        // A length of 70000 passes on 4464 bytes (70000 - 65536), so a caller with more than 65535
        // bytes must split them over several calls.
        return b.txData(p, buffer, Length16(length));
    });
}

extern "C" DIRIR_FN(ComGetCTS)(int32_t port) noexcept {
    return GetLine(port, ModemLine::kCts);
}
extern "C" DIRIR_FN(ComGetDSR)(int32_t port) noexcept {
    return GetLine(port, ModemLine::kDsr);
}
extern "C" DIRIR_FN(ComGetRI)(int32_t port) noexcept {
    return GetLine(port, ModemLine::kRing);
}
extern "C" DIRIR_FN(ComGetDCD)(int32_t port) noexcept {
    return GetLine(port, ModemLine::kCarrier);
}

extern "C" DIRIR_FN(ComSetDTR)(int32_t port, int32_t state) noexcept {
    return SetLine(port, state, LineControl::kDtr);
}
extern "C" DIRIR_FN(ComSetRTS)(int32_t port, int32_t state) noexcept {
    return SetLine(port, state, LineControl::kRts);
}
extern "C" DIRIR_FN(ComSetBREAK)(int32_t port, int32_t state) noexcept {
    return SetLine(port, state, LineControl::kBreak);
}

extern "C" DIRIR_FN(ComSetAddress)(int32_t port, int32_t addressKind, const char* address,
                                   int32_t tcpPort) noexcept {
    if (!ValidPortIndex(port)) return COM_ERR_DEVICE;
    ComPort& p = PortAt(port);
    std::lock_guard<std::mutex> life(p.lifecycle);
    if (p.open.load()) return COM_ERR_PORT_OPEN;
    if (addressKind != COM_ADDRESS_TCP || tcpPort < 0 || tcpPort > 65535) return COM_ERR_ARGUMENT;
    if (!address) return COM_ERR_ARGUMENT;
    // Cut to 100 characters, replacing the old address entirely.
    std::memset(p.tcp.address, 0, sizeof p.tcp.address);
    std::size_t n = strnlen(address, kMaxAddressLength);
    std::memcpy(p.tcp.address, address, n);
    p.tcp.port = tcpPort;
    p.tcp.bound.store(n > 0, std::memory_order_release);
    return COM_OK;
}

extern "C" DIRIR_FN(ComSetDevice)(int32_t port, const char* path) noexcept {
    if (!ValidPortIndex(port)) return COM_ERR_DEVICE;
    ComPort& p = PortAt(port);
    std::lock_guard<std::mutex> life(p.lifecycle);
    if (p.open.load()) return COM_ERR_PORT_OPEN;
    if (!path) return COM_ERR_ARGUMENT;
    std::size_t n = strnlen(path, kMaxDevicePathLength + 1);
    if (n > static_cast<std::size_t>(kMaxDevicePathLength)) return COM_ERR_ARGUMENT;
    std::memset(p.serial.path, 0, sizeof p.serial.path);
    std::memcpy(p.serial.path, path, n);
    return COM_OK;
}

extern "C" DIRIR_FN(ComLastOpenError)(int32_t port, char* buffer, int32_t size) noexcept {
    if (!ValidPortIndex(port)) return COM_ERR_DEVICE;
    const int32_t code = PortAt(port).openError.load();
    if (buffer && size > 0) SystemErrorText(code, buffer, static_cast<std::size_t>(size));
    return code;
}
