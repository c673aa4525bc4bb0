// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Rates set through termios2/BOTHER, as the port layer sets them on Linux,
// read back by the pty pair and honoured by the simulated base station.
#ifdef __linux__
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

#include "base_station.h"
#include "pty_pair.h"

namespace {

// Sets line rates as plain numbers on the slave of a pty, including ones without a termios
// constant. One test checks that the pty pair reports the rate just set; the other runs a station
// at 31250 and checks that it answers at that rate and stays silent at a slightly different one.
// The mode flags are cleared along with the rate, so no echo or translation changes the bytes.
bool SetOtherRate(int fd, unsigned rate) {
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0) return false;
    t.c_cflag &= ~CBAUD;
    t.c_cflag |= BOTHER;
    t.c_ospeed = t.c_ispeed = rate;
    t.c_lflag = 0;
    t.c_iflag = 0;
    t.c_oflag = 0;
    return ioctl(fd, TCSETS2, &t) == 0;
}

std::string ReadSome(int fd, std::size_t count, int timeoutMs) {
    std::string got;
    // Time is counted in steps of 10 ms for each poll, so the limit is approximate.
    for (int waited = 0; got.size() < count && waited < timeoutMs; waited += 10) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10) <= 0) continue;
        char buf[64];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

TEST(PtyRate, OtherRatesAreReadBack) {
    dirir::sim::PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    int fd = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    for (unsigned rate : {19200u, 31250u, 250000u}) {
        ASSERT_TRUE(SetOtherRate(fd, rate));
        EXPECT_EQ(pty.SlaveRate(), static_cast<int>(rate));
    }
    close(fd);
}

TEST(PtyRate, StationAtAnOtherRate) {
    dirir::sim::PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    dirir::sim::BaseStation station(31250);
    ASSERT_TRUE(station.Start(pty));
    int fd = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SetOtherRate(fd, 31250));
    // The literal is split because D is a hex digit and would otherwise be read as part of the
    // \x1b escape.
    ASSERT_EQ(write(fd,
                    "\x1b"
                    "DM\r",
                    4),
              4);
    EXPECT_EQ(ReadSome(fd, 3, 2000), "DM\r");
    // 31000 is only 0.8 percent below 31250, yet the station must not answer.
    ASSERT_TRUE(SetOtherRate(fd, 31000));
    ASSERT_EQ(write(fd,
                    "\x1b"
                    "DM\r",
                    4),
              4);
    EXPECT_EQ(ReadSome(fd, 1, 150), "");
    close(fd);
}

}  // namespace
#endif
