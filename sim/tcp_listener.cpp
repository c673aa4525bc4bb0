// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "tcp_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace dirir::sim {

// Listens on the loopback address and hands out accepted connections one call at a time. Members
// are set after every step has succeeded, so a failed start leaves Ok() false.
TcpListener::TcpListener(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // getsockname must follow bind: with port 0 the system picks the number there, and addr then
    // holds the real one.
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        close(fd);
        return;
    }
    fd_ = fd;
    port_ = ntohs(addr.sin_port);
}

TcpListener::~TcpListener() {
    Close();
}

void TcpListener::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

int TcpListener::Accept(int timeoutMs) {
    if (fd_ < 0) return -1;
    pollfd p{fd_, POLLIN, 0};
    // Timeout and poll error both end as -1, so a caller cannot tell them apart.
    if (poll(&p, 1, timeoutMs) <= 0) return -1;
    int conn = accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (conn < 0) return -1;
    int on = 1;
    setsockopt(conn, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return conn;
}

}  // namespace dirir::sim
