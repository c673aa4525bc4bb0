// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// A TCP proxy on 127.0.0.1 between a client and a server, for outage tests:
// Cut() drops every connection it carries (both ends see the connection end),
// Block(true) also drops each new one at once until Block(false).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <list>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace dirir::test {

class TcpProxy {
  public:
    explicit TcpProxy(int target_port) : target_port_(target_port) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = Loopback(0);
        if (listener_ < 0 || bind(listener_, Sockaddr(address), sizeof address) != 0 ||
            listen(listener_, 64) != 0)
            throw std::runtime_error("the proxy cannot listen on 127.0.0.1");
        socklen_t size = sizeof address;
        getsockname(listener_, Sockaddr(address), &size);
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { Accept(); });
    }
    ~TcpProxy() {
        stopping_ = true;
        shutdown(listener_, SHUT_RDWR);
        acceptor_.join();
        Cut();
        for (std::thread& pump : pumps_) pump.join();
        close(listener_);
    }
    TcpProxy(const TcpProxy&) = delete;
    TcpProxy& operator=(const TcpProxy&) = delete;

    int Port() const { return port_; }
    // Connections carried so far (each accepted one that reached the server).
    int Carried() const { return carried_; }

    void Cut() {
        std::lock_guard<std::mutex> hold(lock_);
        for (int fd : open_) shutdown(fd, SHUT_RDWR);
    }
    void Block(bool blocked) {
        blocked_ = blocked;
        if (blocked) Cut();
    }
    // Each piece of data waits this long before it is passed on (a slow link).
    void Delay(int milliseconds) { delay_ms_ = milliseconds; }

  private:
    static sockaddr_in Loopback(int port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }
    static sockaddr* Sockaddr(sockaddr_in& address) {
        return reinterpret_cast<sockaddr*>(&address);
    }

    void Accept() {
        while (!stopping_) {
            const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                if (stopping_ || (errno != EINTR && errno != ECONNABORTED)) return;
                continue;
            }
            int server = -1;
            if (!blocked_) {
                server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in target = Loopback(target_port_);
                if (connect(server, Sockaddr(target), sizeof target) != 0) {
                    close(server);
                    server = -1;
                }
            }
            if (server < 0) {
                close(client);
                continue;
            }
            ++carried_;
            std::lock_guard<std::mutex> hold(lock_);
            open_.insert(client);
            open_.insert(server);
            pumps_.emplace_back([this, client, server] { Pump(client, server); });
        }
    }

    // Copies both ways until either end closes or the connection is cut.
    void Pump(int a, int b) {
        char buffer[16384];
        pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
        bool open = true;
        while (open && poll(fds, 2, -1) > 0) {
            for (int i = 0; i < 2 && open; ++i) {
                if (fds[i].revents == 0) continue;
                const ssize_t n = recv(fds[i].fd, buffer, sizeof buffer, 0);
                if (n > 0 && delay_ms_ > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms_));
                open = n > 0 && SendAll(fds[1 - i].fd, buffer, static_cast<size_t>(n));
            }
        }
        std::lock_guard<std::mutex> hold(lock_);
        open_.erase(a);
        open_.erase(b);
        close(a);
        close(b);
    }
    static bool SendAll(int fd, const char* data, size_t size) {
        while (size > 0) {
            const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
            if (n <= 0) return false;
            data += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }

    int target_port_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> blocked_{false};
    std::atomic<int> carried_{0};
    std::atomic<int> delay_ms_{0};
    std::mutex lock_;
    std::set<int> open_;
    std::list<std::thread> pumps_;
    std::thread acceptor_;
};

}  // namespace dirir::test
