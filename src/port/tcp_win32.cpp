// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Socket calls of the TCP back-end on Windows sockets. Readiness is select()
// with a zero time-out (a Windows fd_set lists sockets, so select has no
// descriptor limit here), and after the connect the socket is non-blocking,
// so a receive or send that finds nothing to do returns at once as well. The
// socket library is started once per connection and cleaned up once per
// close. Error codes are WSAGetLastError values.
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h.
#include <windows.h>

#include "port/port_table.h"
#include "port/tcp_socket.h"

namespace dirir {
namespace {

// The record keeps the socket as an int; socket handles carry 32 significant
// bits, also on 64-bit Windows (INVALID_SOCKET comes back as -1).
SOCKET SocketOf(const ComPort& p) {
    return static_cast<SOCKET>(static_cast<intptr_t>(p.tcp.socket));
}
void KeepSocket(ComPort& p, SOCKET s) {
    p.tcp.socket = static_cast<int>(static_cast<intptr_t>(s));
}

// A closed peer or a reset connection counts as ready for reading: the
// following receive reports it.
SocketReady CheckReady(ComPort& p, bool forWriting) {
    const SOCKET s = SocketOf(p);
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval none{0, 0};
    const int r = forWriting ? select(0, nullptr, &set, nullptr, &none)
                             : select(0, &set, nullptr, nullptr, &none);
    if (r == SOCKET_ERROR) {
        p.tcp.socketError.store(WSAGetLastError());
        return SocketReady::kFailed;
    }
    return r == 0 ? SocketReady::kNo : SocketReady::kYes;
}

bool WouldBlock(int error) {
    return error == WSAEWOULDBLOCK || error == WSAEINTR || error == WSAEINPROGRESS;
}

int32_t Receive(ComPort& p, void* buffer, uint32_t n, int flags) {
    const int r = recv(SocketOf(p), static_cast<char*>(buffer), static_cast<int>(n), flags);
    if (r >= 0) return r;
    const int error = WSAGetLastError();
    if (WouldBlock(error)) return 0;
    p.tcp.socketError.store(error);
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

}  // namespace

int32_t SocketConnect(ComPort& p) {
    WSADATA data;
    // A start-up that failed is not undone: a clean-up would take back a
    // start-up of someone else in the process.
    if (int rc = WSAStartup(MAKEWORD(1, 1), &data)) {
        p.tcp.socketError.store(rc);
        return COM_ERR_NO_SOCKET;
    }
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        p.tcp.socketError.store(WSAGetLastError());
        WSACleanup();
        return COM_ERR_NO_SOCKET;
    }
    // The error code is read before closing, which may overwrite it.
    auto failExit = [&](int32_t code, int error) {
        p.tcp.socketError.store(error);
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
    peer.sin_port = htons(static_cast<u_short>(p.tcp.port & 0xFFFF));
    if (int error = ResolveAddress(p.tcp.address, peer.sin_addr))
        return failExit(COM_ERR_HOST, error);
    if (connect(s, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0)
        return failExit(COM_ERR_SOCKET, WSAGetLastError());
    u_long nonBlocking = 1;
    if (ioctlsocket(s, FIONBIO, &nonBlocking) != 0)
        return failExit(COM_ERR_SOCKET, WSAGetLastError());
    KeepSocket(p, s);
    return COM_OK;
}

// The clean-up is skipped when the close fails, as the socket is then still
// the library's to close.
bool SocketClose(ComPort& p) {
    const SOCKET s = SocketOf(p);
    KeepSocket(p, INVALID_SOCKET);
    if (closesocket(s) != 0) return false;
    return WSACleanup() == 0;
}

int SocketLastError() {
    return WSAGetLastError();
}

SocketReady SocketReadable(ComPort& p) {
    return CheckReady(p, false);
}

SocketReady SocketWritable(ComPort& p) {
    return CheckReady(p, true);
}

// A closed peer or a failed socket is ready at once and stays so: with no
// bytes queued that is a line that brings nothing more. Otherwise an event
// tied to the socket (WSAEventSelect, which is set at once when bytes are
// already there) is waited on beside the wake event.
WaitResult SocketWaitReadable(ComPort& p, const WakeEvent& wake, uint32_t milliseconds) {
    const SocketReady ready = CheckReady(p, false);
    if (ready != SocketReady::kNo) {
        uint32_t arrived = 0;
        if (ready == SocketReady::kYes && SocketArrived(p, arrived) && arrived > 0)
            return WaitResult::kReadable;
        return WaitResult::kHungUp;
    }
    const SOCKET s = SocketOf(p);
    WSAEVENT event = WSACreateEvent();
    if (event == WSA_INVALID_EVENT) return WaitResult::kHungUp;
    WaitResult r = WaitResult::kHungUp;
    if (WSAEventSelect(s, event, FD_READ | FD_CLOSE) == 0)
        r = WaitReadableOrWake(reinterpret_cast<intptr_t>(event), wake, milliseconds);
    // Untie the event before closing it; the socket stays non-blocking.
    WSAEventSelect(s, nullptr, 0);
    WSACloseEvent(event);
    return r;
}

bool SocketArrived(ComPort& p, uint32_t& arrived) {
    u_long n = 0;
    if (ioctlsocket(SocketOf(p), FIONREAD, &n) != 0) return false;
    arrived = static_cast<uint32_t>(n);
    return true;
}

int32_t SocketPeek(ComPort& p, void* buffer, uint32_t n) {
    return Receive(p, buffer, n, MSG_PEEK);
}

int32_t SocketReceive(ComPort& p, void* buffer, uint32_t n) {
    return Receive(p, buffer, n, 0);
}

int32_t SocketSend(ComPort& p, const uint8_t* buffer, uint32_t n) {
    const int r = send(SocketOf(p), reinterpret_cast<const char*>(buffer), static_cast<int>(n), 0);
    if (r >= 0) return r;
    const int error = WSAGetLastError();
    if (WouldBlock(error)) return 0;
    p.tcp.socketError.store(error);
    return -1;
}

}  // namespace dirir
