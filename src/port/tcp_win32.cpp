// TCP back-end on Windows sockets. The connection carries the line's bytes;
// nothing but the connect waits: every count, read and write first asks
// select() with a zero time-out whether the socket is ready (a Windows
// fd_set lists sockets, so select has no descriptor limit here), and after
// the connect the socket is non-blocking, so a receive or send that finds
// nothing to do returns at once as well. The socket library is started once
// per connection and cleaned up once per close. socketError keeps the
// WSAGetLastError code of the last failed call.
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h.
#include <windows.h>

#include "common/platform.h"
#include "port/port_backend.h"
#include "port/port_table.h"

namespace dirir {
namespace {

enum class Ready { kNo, kYes, kFailed };

// The record keeps the socket as an int; socket handles carry 32 significant
// bits, also on 64-bit Windows (INVALID_SOCKET comes back as -1).
SOCKET SocketOf(const ComPort& p) {
    return static_cast<SOCKET>(static_cast<intptr_t>(p.socket));
}
void KeepSocket(ComPort& p, SOCKET s) {
    p.socket = static_cast<int>(static_cast<intptr_t>(s));
}

int32_t Fail(ComPort& p, int error) {
    p.socketError.store(error);
    return COM_ERR_SOCKET;
}

// Zero time-out readiness check. A closed peer or a reset connection counts
// as ready for reading: the following receive reports it.
Ready CheckReady(ComPort& p, bool forWriting) {
    const SOCKET s = SocketOf(p);
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval none{0, 0};
    const int r = forWriting ? select(0, nullptr, &set, nullptr, &none)
                             : select(0, &set, nullptr, nullptr, &none);
    if (r == SOCKET_ERROR) {
        p.socketError.store(WSAGetLastError());
        return Ready::kFailed;
    }
    return r == 0 ? Ready::kNo : Ready::kYes;
}

bool WouldBlock(int error) {
    return error == WSAEWOULDBLOCK || error == WSAEINTR || error == WSAEINPROGRESS;
}

// Receives (or peeks) what is there without waiting: bytes got, or -1 with
// socketError set. Nothing there yet counts as 0.
int Receive(ComPort& p, void* buffer, uint32_t n, int flags) {
    const int r = recv(SocketOf(p), static_cast<char*>(buffer), static_cast<int>(n), flags);
    if (r >= 0) return r;
    const int error = WSAGetLastError();
    if (WouldBlock(error)) return 0;
    p.socketError.store(error);
    return -1;
}

// Resolves the address text: a dotted IPv4 address, else a host name (IPv4).
// 0, or the socket library's code to keep when the name cannot be resolved.
int ResolveAddress(const char* text, in_addr& out) {
    const unsigned long numeric = inet_addr(text);
    if (numeric != INADDR_NONE) {
        out.s_addr = numeric;
        return 0;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(text, nullptr, &hints, &found);
    if (rc != 0 || !found) {
        if (found) freeaddrinfo(found);
        return rc != 0 ? rc : WSAHOST_NOT_FOUND;
    }
    out = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return 0;
}

// TcpConnect: a blocking connect with the system's own time-out.
int32_t TcpConnect(ComPort& p, int32_t port, const LineSettings&, int32_t txQueueSize,
                   int32_t rxQueueSize) {
    WSADATA data;
    // A start-up that failed is not undone: a clean-up would take back a
    // start-up of someone else in the process.
    if (int rc = WSAStartup(MAKEWORD(1, 1), &data)) {
        p.socketError.store(rc);
        return COM_ERR_NO_SOCKET;
    }
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        p.socketError.store(WSAGetLastError());
        WSACleanup();
        return COM_ERR_NO_SOCKET;
    }
    // The error code is read before closing, which may overwrite it.
    auto failExit = [&](int32_t code, int error) {
        p.socketError.store(error);
        closesocket(s);
        WSACleanup();
        return code;
    };
    // A child process the host starts must not keep the connection alive.
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    const BOOL on = TRUE;
    if (setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on) != 0)
        return failExit(COM_ERR_SOCKET, WSAGetLastError());
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<u_short>(p.tcpPort & 0xFFFF));
    if (int error = ResolveAddress(p.address, peer.sin_addr)) return failExit(COM_ERR_HOST, error);
    if (connect(s, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0)
        return failExit(COM_ERR_SOCKET, WSAGetLastError());
    u_long nonBlocking = 1;
    if (ioctlsocket(s, FIONBIO, &nonBlocking) != 0)
        return failExit(COM_ERR_SOCKET, WSAGetLastError());

    KeepSocket(p, s);
    p.portIndex = port;
    p.txQueueSize = txQueueSize;
    p.rxQueueSize = rxQueueSize;
    p.lineErrors.store(0);
    p.socketError.store(0);
    // A negative receive queue size can have no peek buffer.
    p.peekBuffer =
        rxQueueSize < 0
            ? nullptr
            : static_cast<uint8_t*>(HeapAllocBlock(static_cast<std::size_t>(rxQueueSize), false));
    if (!p.peekBuffer) {
        closesocket(s);
        WSACleanup();
        KeepSocket(p, INVALID_SOCKET);
        return COM_ERR_NO_MEMORY;
    }
    p.open.store(1, std::memory_order_release);
    return COM_OK;
}

int32_t TcpDisconnect(ComPort& p) {
    HeapFreeBlock(p.peekBuffer);
    p.peekBuffer = nullptr;
    p.open.store(0, std::memory_order_release);
    const SOCKET s = SocketOf(p);
    KeepSocket(p, INVALID_SOCKET);
    if (closesocket(s) != 0) return Fail(p, WSAGetLastError());
    if (WSACleanup() != 0) return Fail(p, WSAGetLastError());
    return COM_OK;
}

int32_t TcpConfig(ComPort&, const LineSettings&) {
    return COM_ERR_ARGUMENT;
}

// Bytes that have arrived, peeked into the peek buffer (at most its size).
int32_t Peeked(ComPort& p, bool& failed) {
    failed = false;
    switch (CheckReady(p, false)) {
        case Ready::kNo:
            return 0;
        case Ready::kFailed:
            failed = true;
            return COM_ERR_SOCKET;
        case Ready::kYes:
            break;
    }
    const int n = Receive(p, p.peekBuffer, static_cast<uint32_t>(p.rxQueueSize), MSG_PEEK);
    if (n < 0) {
        failed = true;
        return COM_ERR_SOCKET;
    }
    return n;
}

int32_t TcpGetnRx(ComPort& p) {
    bool failed;
    return Peeked(p, failed);
}

int32_t TcpGetnTx(ComPort&) {
    return 0;
}

int32_t TcpGetfRx(ComPort& p) {
    bool failed;
    int32_t n = Peeked(p, failed);
    return failed ? n : p.rxQueueSize - n;
}

int32_t TcpGetfTx(ComPort& p) {
    return p.txQueueSize;
}

int32_t TcpGetErrors(ComPort& p) {
    return p.socketError.load();
}

int32_t TcpClearErrors(ComPort& p) {
    p.socketError.store(0);
    return COM_OK;
}

// Drops the bytes that have arrived, and only those: the count is taken
// first, so a peer that keeps sending cannot keep this call running.
int32_t TcpClearRx(ComPort& p) {
    switch (CheckReady(p, false)) {
        case Ready::kNo:
            return COM_OK;
        case Ready::kFailed:
            return COM_ERR_SOCKET;
        case Ready::kYes:
            break;
    }
    u_long arrived = 0;
    if (ioctlsocket(SocketOf(p), FIONREAD, &arrived) != 0) return Fail(p, WSAGetLastError());
    uint8_t sink[512];
    while (arrived > 0) {
        const uint32_t chunk = arrived < sizeof sink ? static_cast<uint32_t>(arrived) : sizeof sink;
        const int r = Receive(p, sink, chunk, 0);
        if (r < 0) return COM_ERR_SOCKET;
        if (r == 0) break;
        arrived -= static_cast<u_long>(r);
    }
    return COM_OK;
}

int32_t TcpClearTx(ComPort&) {
    return COM_OK;
}

int32_t TcpClearTxRx(ComPort& p) {
    int32_t rc = TcpClearRx(p);
    return rc < 0 ? rc : COM_OK;
}

int32_t TcpRxChar(ComPort& p) {
    switch (CheckReady(p, false)) {
        case Ready::kNo:
            return COM_ERR_NO_DATA;
        case Ready::kFailed:
            return COM_ERR_SOCKET;
        case Ready::kYes:
            break;
    }
    uint8_t byte = 0;
    const int n = Receive(p, &byte, 1, MSG_PEEK);
    if (n < 0) return COM_ERR_SOCKET;
    if (n == 0) return COM_ERR_NO_DATA;  // nothing yet, or the peer has closed
    if (Receive(p, &byte, 1, 0) < 0) return COM_ERR_SOCKET;
    return byte;
}

int32_t TcpRxData(ComPort& p, uint8_t* buffer, uint32_t n) {
    switch (CheckReady(p, false)) {
        case Ready::kNo:
            return COM_ERR_NO_DATA;
        case Ready::kFailed:
            return COM_ERR_SOCKET;
        case Ready::kYes:
            break;
    }
    const int there = Receive(p, buffer, n, MSG_PEEK);
    if (there < 0) return COM_ERR_SOCKET;
    if (static_cast<uint32_t>(there) < n) return COM_ERR_NO_DATA;  // nothing taken
    if (n == 0) return COM_OK;
    const int got = Receive(p, buffer, n, 0);
    if (got < 0) return COM_ERR_SOCKET;
    return static_cast<uint32_t>(got) == n ? COM_OK : COM_ERR_READ;
}

// One send of what is left, never waiting: bytes the system took, 0 when it
// took none, -1 on failure.
int Send(ComPort& p, const uint8_t* buffer, uint32_t n) {
    const int r = send(SocketOf(p), reinterpret_cast<const char*>(buffer), static_cast<int>(n), 0);
    if (r >= 0) return r;
    const int error = WSAGetLastError();
    if (WouldBlock(error)) return 0;
    p.socketError.store(error);
    return -1;
}

int32_t TcpTxChar(ComPort& p, uint8_t byte) {
    switch (CheckReady(p, true)) {
        case Ready::kNo:
            return COM_ERR_WRITE;
        case Ready::kFailed:
            return COM_ERR_SOCKET;
        case Ready::kYes:
            break;
    }
    const int r = Send(p, &byte, 1);
    if (r < 0) return COM_ERR_SOCKET;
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
        switch (CheckReady(p, true)) {
            case Ready::kNo:
                return COM_ERR_WRITE;
            case Ready::kFailed:
                return COM_ERR_SOCKET;
            case Ready::kYes:
                break;
        }
        if (done == n) return COM_OK;
        const int r = Send(p, buffer + done, n - done);
        if (r < 0) return COM_ERR_SOCKET;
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

}  // namespace

const PortBackend kTcpBackend = {
    TcpConnect, TcpDisconnect, TcpConfig,      TcpGetnRx,  TcpGetnTx,    TcpGetfRx,
    TcpGetfTx,  TcpGetErrors,  TcpClearErrors, TcpClearRx, TcpClearTx,   TcpClearTxRx,
    TcpRxChar,  TcpRxData,     TcpTxChar,      TcpTxData,  TcpModemLine, TcpLineControl,
};

}  // namespace dirir
