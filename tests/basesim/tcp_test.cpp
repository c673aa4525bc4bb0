// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The simulated base station over a loopback TCP connection.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "base_station.h"
#include "basesim/host_line.h"
#include "tcp_listener.h"

namespace {

// Runs the station behind a loopback listener and talks to it through a plain client socket.
// Connect() opens the socket, and Ask() sends a text and collects up to a given number of bytes,
// so a single test can go through commands, a framed exchange, mismatched rates and a reconnect.
// Changes inside the station, such as a new rate or a lost connection, are waited for before the
// next step relies on them.
int Connect(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::string Ask(int fd, const std::string& text, std::size_t count, int timeoutMs = 2000) {
    // MSG_NOSIGNAL turns a closed connection into a failed check instead of a SIGPIPE that would
    // end the test program.
    EXPECT_EQ(send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
    std::string got;
    for (int waited = 0; got.size() < count && waited < timeoutMs; waited += 10) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10) <= 0) continue;
        char buf[256];
        // Reads no further than count, so later bytes are left for the next call.
        ssize_t n = recv(fd, buf, std::min(sizeof buf, count - got.size()), 0);
        if (n > 0) got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

TEST(Tcp, DialogueFramesAndReconnect) {
    dirir::sim::TcpListener listener;
    ASSERT_TRUE(listener.Ok());
    dirir::sim::BaseStation station(9600);
    ASSERT_TRUE(station.Start(listener));
    int fd = Connect(listener.Port());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Ask(fd,
                  "\x1b"
                  "DM\r",
                  3),
              "DM\r");
    EXPECT_EQ(Ask(fd, "CP HostRate=38400\r", 3), "CP\r");
    EXPECT_EQ(Ask(fd,
                  "\x1b"
                  "OM\r",
                  3),
              "OM\r");
    EXPECT_TRUE(station.WaitFor([&] { return station.Rate() == 38400; }, 2000));
    std::string expected =
        basesim_test::AckFrame('A', 0) + basesim_test::DataFrame(0, "RV DIRbase SIM 1.00");
    EXPECT_EQ(Ask(fd, basesim_test::DataFrame(0, "RV\r"), expected.size()), expected);

    // A host side taken to run at another rate is not understood.
    station.SetTcpLineRate(9600);
    EXPECT_EQ(Ask(fd,
                  "\x1b"
                  "DM\r",
                  1, 150),
              "");
    station.SetTcpLineRate(38400);
    EXPECT_EQ(Ask(fd,
                  "\x1b"
                  "DM\r",
                  3),
              "DM\r");
    station.SetTcpLineRate(0);

    close(fd);
    // The station must notice the close first, or the wait for Connected() after the reconnect
    // could be met by the old connection.
    EXPECT_TRUE(station.WaitFor([&] { return !station.Connected(); }, 2000));
    fd = Connect(listener.Port());
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(station.WaitFor([&] { return station.Connected(); }, 2000));
    // The reply is 27 characters and a CR. It comes without a frame because the DM sent before the
    // reconnect still holds.
    EXPECT_EQ(Ask(fd, "VR 1\r", 28), "VR 1,1,20,30,40,50,60,70,80\r");
    close(fd);
    station.Stop();
    EXPECT_FALSE(station.Running());
}

}  // namespace
