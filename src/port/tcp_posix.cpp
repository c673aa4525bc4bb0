// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Socket calls of the TCP back-end on POSIX sockets. Readiness is poll() with
// a zero time-out (poll, not select, which breaks past descriptor 1024).
// Sends use MSG_NOSIGNAL, so a peer that has gone away gives -24, never
// SIGPIPE. Error codes are errno values. POSIX sockets need no library
// start-up or clean-up.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "port/port_table.h"
#include "port/tcp_socket.h"

namespace dirir {
namespace {

SocketReady CheckReady(ComPort& p, short events) {
    pollfd pfd{p.tcp.socket, events, 0};
    int r;
    do {
        r = poll(&pfd, 1, 0);
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
        p.tcp.socketError.store(errno);
        return SocketReady::kFailed;
    }
    if (r == 0) return SocketReady::kNo;
    if (pfd.revents & POLLNVAL) {
        p.tcp.socketError.store(EBADF);
        return SocketReady::kFailed;
    }
    return SocketReady::kYes;
}

bool WouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

int32_t Receive(ComPort& p, void* buffer, uint32_t n, int flags) {
    ssize_t r = recv(p.tcp.socket, buffer, n, flags | MSG_DONTWAIT);
    if (r >= 0) return static_cast<int32_t>(r);
    if (WouldBlock(errno)) return 0;
    p.tcp.socketError.store(errno);
    return -1;
}

// Resolves the address text: a dotted IPv4 address, else a host name (IPv4).
// 0, or the errno-style code to keep when the name cannot be resolved.
int ResolveAddress(const char* text, in_addr& out) {
    if (inet_aton(text, &out) != 0) return 0;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int rc = getaddrinfo(text, nullptr, &hints, &found);
    if (rc != 0 || !found) {
        switch (rc) {
            case EAI_SYSTEM:
                return errno ? errno : EHOSTUNREACH;
            case EAI_AGAIN:
                return EAGAIN;
            case EAI_MEMORY:
                return ENOMEM;
            default:
                return EHOSTUNREACH;
        }
    }
    out = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return 0;
}

// A blocking connect: 0, or the errno of the failure. A connect cut short by a
// signal goes on in the background (calling connect again only gives
// EALREADY), so wait for it to finish and take its outcome.
int Connect(int fd, const sockaddr_in& peer) {
    if (connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) return 0;
    if (errno != EINTR) return errno;
    pollfd pfd{fd, POLLOUT, 0};
    int r;
    do {
        r = poll(&pfd, 1, -1);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return errno;
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
    return error;
}

}  // namespace

int32_t SocketConnect(ComPort& p) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        p.tcp.socketError.store(errno);
        return COM_ERR_NO_SOCKET;
    }
    auto failExit = [&](int32_t code, int error) {
        p.tcp.socketError.store(error);
        close(fd);
        return code;
    };
    int on = 1;
    if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0)
        return failExit(COM_ERR_SOCKET, errno);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(p.tcp.port & 0xFFFF));
    if (int error = ResolveAddress(p.tcp.address, peer.sin_addr))
        return failExit(COM_ERR_HOST, error);
    if (int error = Connect(fd, peer)) return failExit(COM_ERR_SOCKET, error);
    p.tcp.socket = fd;
    return COM_OK;
}

bool SocketClose(ComPort& p) {
    const int fd = p.tcp.socket;
    p.tcp.socket = -1;
    return close(fd) == 0;
}

int SocketLastError() {
    return errno;
}

SocketReady SocketReadable(ComPort& p) {
    return CheckReady(p, POLLIN);
}

SocketReady SocketWritable(ComPort& p) {
    return CheckReady(p, POLLOUT);
}

WaitResult SocketWaitReadable(ComPort& p, const WakeEvent& wake, uint32_t milliseconds) {
    return WaitReadableOrWake(p.tcp.socket, wake, milliseconds);
}

bool SocketArrived(ComPort& p, uint32_t& arrived) {
    int n = 0;
    if (ioctl(p.tcp.socket, FIONREAD, &n) != 0) return false;
    arrived = n > 0 ? static_cast<uint32_t>(n) : 0;
    return true;
}

int32_t SocketPeek(ComPort& p, void* buffer, uint32_t n) {
    return Receive(p, buffer, n, MSG_PEEK);
}

int32_t SocketReceive(ComPort& p, void* buffer, uint32_t n) {
    return Receive(p, buffer, n, 0);
}

int32_t SocketSend(ComPort& p, const uint8_t* buffer, uint32_t n) {
    ssize_t r;
    do {
        r = send(p.tcp.socket, buffer, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (r < 0 && errno == EINTR);
    if (r >= 0) return static_cast<int32_t>(r);
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    p.tcp.socketError.store(errno);
    return -1;
}

}  // namespace dirir
