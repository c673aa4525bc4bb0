// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The rate of a tty as the kernel holds it. Apart from pty_pair.cpp because
// the kernel's termios2 header and <termios.h> cannot meet in one file.
#ifdef __linux__
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace dirir::sim::detail {

// The output rate in bits per second, also for rates set with BOTHER;
// 0 when the call fails.
int KernelOutputRate(int fd) {
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0) return 0;
    return static_cast<int>(t.c_ospeed);
}

}  // namespace dirir::sim::detail
#endif
