// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// A TCP listener on 127.0.0.1 for tests and simulators; port 0 picks a free one.
#pragma once

#include <cstdint>

namespace dirir::sim {

class TcpListener {
  public:
    explicit TcpListener(uint16_t port = 0);
    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    bool Ok() const { return fd_ >= 0; }
    uint16_t Port() const { return port_; }
    int Fd() const { return fd_; }
    // Waits up to timeoutMs for a connection; the accepted descriptor
    // (non-blocking, TCP_NODELAY) or -1. The caller closes it.
    int Accept(int timeoutMs);
    // Stops listening (later connections are refused).
    void Close();

  private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

}  // namespace dirir::sim
