// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// TCP back-end: the connection carries the line's bytes. Nothing but the
// connect waits: every count, read and write first asks whether the socket is
// ready with a zero time-out. The socket calls themselves are per system
// (tcp_socket.h); socketError keeps the system's code of the last failed call.
#include <mutex>
#include <optional>

#include "common/platform.h"
#include "port/port_backend.h"
#include "port/port_table.h"
#include "port/tcp_socket.h"

namespace dirir {
namespace {

// A failed socket call leaves a TCP connection that carries nothing more
// (reset, broken pipe): the counts and purges keep reporting it (-24) until
// the port is closed, so a dead line never reads as a quiet one.
int32_t Broken(ComPort& p) {
    p.tcp.failed.store(true);
    return COM_ERR_SOCKET;
}

int32_t Fail(ComPort& p, int error) {
    p.tcp.socketError.store(error);
    return Broken(p);
}

// The zero time-out readiness check as an early result: nothing when the
// socket is ready, else what the caller returns at once (notReady, or -24).
std::optional<int32_t> NotReady(ComPort& p, SocketReady ready, int32_t notReady) {
    if (ready == SocketReady::kYes) return std::nullopt;
    return ready == SocketReady::kNo ? notReady : Broken(p);
}

// A socket call's failure (-1, socketError set) as -24; else its result.
int32_t Checked(ComPort& p, int32_t result) {
    return result < 0 ? Broken(p) : result;
}

// TcpConnect: a blocking connect with the system's own time-out.
int32_t TcpConnect(ComPort& p, int32_t port, const LineSettings&, int32_t txQueueSize,
                   int32_t rxQueueSize) {
    if (int32_t rc = SocketConnect(p); rc != COM_OK) {
        p.openError.store(p.tcp.socketError.load());
        return rc;
    }
    p.portIndex = port;
    p.txQueueSize = txQueueSize;
    p.rxQueueSize = rxQueueSize;
    p.lineErrors.store(0);
    p.tcp.socketError.store(0);
    p.tcp.failed.store(false);
    // A negative receive queue size can have no peek buffer.
    p.tcp.peekBuffer =
        rxQueueSize < 0
            ? nullptr
            : static_cast<uint8_t*>(HeapAllocBlock(static_cast<std::size_t>(rxQueueSize), false));
    if (!p.tcp.peekBuffer) {
        SocketClose(p);
        return COM_ERR_NO_MEMORY;
    }
    p.open.store(1, std::memory_order_release);
    return COM_OK;
}

int32_t TcpDisconnect(ComPort& p) {
    HeapFreeBlock(p.tcp.peekBuffer);
    p.tcp.peekBuffer = nullptr;
    p.open.store(0, std::memory_order_release);
    if (!SocketClose(p)) return Fail(p, SocketLastError());
    return COM_OK;
}

int32_t TcpConfig(ComPort&, const LineSettings&) {
    return COM_ERR_ARGUMENT;
}

// Bytes that have arrived, peeked into the peek buffer (at most its size),
// or -24.
int32_t Peeked(ComPort& p) {
    if (p.tcp.failed.load()) return COM_ERR_SOCKET;
    if (auto rc = NotReady(p, SocketReadable(p), 0)) return *rc;
    std::lock_guard<std::mutex> peek(p.tcp.peekLock);
    return Checked(p, SocketPeek(p, p.tcp.peekBuffer, static_cast<uint32_t>(p.rxQueueSize)));
}

int32_t TcpGetnRx(ComPort& p) {
    return Peeked(p);
}

int32_t TcpGetnTx(ComPort& p) {
    return p.tcp.failed.load() ? int32_t{COM_ERR_SOCKET} : 0;
}

int32_t TcpGetfRx(ComPort& p) {
    const int32_t n = Peeked(p);
    return n < 0 ? n : p.rxQueueSize - n;
}

int32_t TcpGetfTx(ComPort& p) {
    return p.tcp.failed.load() ? int32_t{COM_ERR_SOCKET} : p.txQueueSize;
}

int32_t TcpGetErrors(ComPort& p) {
    return p.tcp.socketError.load();
}

int32_t TcpClearErrors(ComPort& p) {
    p.tcp.socketError.store(0);
    return COM_OK;
}

// Drops the bytes that have arrived, and only those: the count is taken
// first, so a peer that keeps sending cannot keep this call running.
// Readable with nothing arrived is a closed peer or a pending failure (a
// reset): one peeked byte tells which.
int32_t TcpClearRx(ComPort& p) {
    if (p.tcp.failed.load()) return COM_ERR_SOCKET;
    if (auto rc = NotReady(p, SocketReadable(p), COM_OK)) return *rc;
    uint32_t arrived = 0;
    if (!SocketArrived(p, arrived)) return Fail(p, SocketLastError());
    uint8_t sink[512];
    if (arrived == 0) return Checked(p, SocketPeek(p, sink, 1)) < 0 ? COM_ERR_SOCKET : COM_OK;
    while (arrived > 0) {
        const uint32_t chunk = arrived < sizeof sink ? arrived : sizeof sink;
        const int32_t r = Checked(p, SocketReceive(p, sink, chunk));
        if (r < 0) return r;
        if (r == 0) break;
        arrived -= static_cast<uint32_t>(r);
    }
    return COM_OK;
}

int32_t TcpClearTx(ComPort& p) {
    return p.tcp.failed.load() ? int32_t{COM_ERR_SOCKET} : COM_OK;
}

int32_t TcpClearTxRx(ComPort& p) {
    int32_t rc = TcpClearRx(p);
    return rc < 0 ? rc : COM_OK;
}

int32_t TcpRxChar(ComPort& p) {
    if (auto rc = NotReady(p, SocketReadable(p), COM_ERR_NO_DATA)) return *rc;
    uint8_t byte = 0;
    const int32_t n = Checked(p, SocketPeek(p, &byte, 1));
    if (n < 0) return n;
    if (n == 0) return COM_ERR_NO_DATA;  // nothing yet, or the peer has closed
    if (SocketReceive(p, &byte, 1) < 0) return Broken(p);
    return byte;
}

int32_t TcpRxData(ComPort& p, uint8_t* buffer, uint32_t n) {
    if (auto rc = NotReady(p, SocketReadable(p), COM_ERR_NO_DATA)) return *rc;
    const int32_t there = Checked(p, SocketPeek(p, buffer, n));
    if (there < 0) return there;
    if (static_cast<uint32_t>(there) < n) return COM_ERR_NO_DATA;  // nothing taken
    if (n == 0) return COM_OK;
    const int32_t got = Checked(p, SocketReceive(p, buffer, n));
    if (got < 0) return got;
    return static_cast<uint32_t>(got) == n ? COM_OK : COM_ERR_READ;
}

int32_t TcpTxChar(ComPort& p, uint8_t byte) {
    if (auto rc = NotReady(p, SocketWritable(p), COM_ERR_WRITE)) return *rc;
    const int32_t r = Checked(p, SocketSend(p, &byte, 1));
    if (r < 0) return r;
    return r == 0 ? COM_ERR_WRITE : COM_OK;
}

// Sends what the socket takes until all is sent or it takes no more right now
// (-20); bytes sent before a -20 stay sent.
int32_t TcpTxData(ComPort& p, const uint8_t* buffer, uint32_t n) {
    uint32_t done = 0;
    for (;;) {
        // Every byte sent is a success, even if the socket is full now: a -20
        // here would make the caller send the bytes again.
        if (done == n && n > 0) return COM_OK;
        if (auto rc = NotReady(p, SocketWritable(p), COM_ERR_WRITE)) return *rc;
        if (done == n) return COM_OK;
        const int32_t r = Checked(p, SocketSend(p, buffer + done, n - done));
        if (r < 0) return r;
        if (r == 0) return COM_ERR_WRITE;
        done += static_cast<uint32_t>(r);
    }
}

int32_t TcpModemLine(ComPort&, ModemLine) {
    return 0;
}
int32_t TcpLineControl(ComPort&, LineControl, bool) {
    return COM_OK;
}

WaitResult TcpWaitRx(ComPort& p, const WakeEvent& wake, uint32_t milliseconds) {
    return SocketWaitReadable(p, wake, milliseconds);
}

// One receive that never waits: what has arrived, 0 when nothing has (or the
// peer has closed), -24 on a failed connection.
int32_t TcpReadWaiting(ComPort& p, uint8_t* buffer, uint32_t n) {
    if (p.tcp.failed.load()) return COM_ERR_SOCKET;
    return Checked(p, SocketReceive(p, buffer, n));
}

}  // namespace

const PortBackend kTcpBackend = {
    TcpConnect, TcpDisconnect, TcpConfig,      TcpGetnRx,      TcpGetnTx,
    TcpGetfRx,  TcpGetfTx,     TcpGetErrors,   TcpClearErrors, TcpClearRx,
    TcpClearTx, TcpClearTxRx,  TcpRxChar,      TcpRxData,      TcpTxChar,
    TcpTxData,  TcpModemLine,  TcpLineControl, TcpWaitRx,      TcpReadWaiting,
};

}  // namespace dirir
