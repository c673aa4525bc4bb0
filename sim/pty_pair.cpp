// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "pty_pair.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace dirir::sim {

#ifdef __linux__
namespace detail {
int KernelOutputRate(int fd);  // pty_pair_linux.cpp
}
#endif

PtyPair::PtyPair() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master_ < 0) return;
    if (grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0) return;
    slavePath_ = name;
    slave_ = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (slave_ < 0) return;
    // Raw on both sides, so bytes pass unchanged until the library sets the line.
    termios t{};
    if (tcgetattr(slave_, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(slave_, TCSANOW, &t);
    }
    if (tcgetattr(master_, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(master_, TCSANOW, &t);
    }
}

PtyPair::~PtyPair() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
}

void PtyPair::HangUp() {
    if (master_ >= 0) close(master_);
    master_ = -1;
}

int PtyPair::SlaveRate() const {
    if (slave_ < 0) return 0;
#ifdef __linux__
    // The kernel keeps the rate in bits per second beside the Bxxx code, so
    // this also reads non-standard rates set through termios2/BOTHER.
    if (int rate = detail::KernelOutputRate(slave_); rate > 0) return rate;
#endif
    termios t{};
    if (tcgetattr(slave_, &t) != 0) return 0;
    switch (cfgetospeed(&t)) {
        case B300:
            return 300;
        case B600:
            return 600;
        case B1200:
            return 1200;
        case B2400:
            return 2400;
        case B4800:
            return 4800;
        case B9600:
            return 9600;
        case B19200:
            return 19200;
        case B38400:
            return 38400;
        case B57600:
            return 57600;
        case B115200:
            return 115200;
        case B230400:
            return 230400;
        default:
            return 0;
    }
}

}  // namespace dirir::sim
