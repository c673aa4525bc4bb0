// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// What the engine benchmarks share: the process figures they read, and the
// least a line can cost, measured beside the library in the same run.
#pragma once

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

namespace bench {

inline double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Hundreds of lines need more descriptors than the default soft limit.
inline void RaiseFileLimit() {
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
}

// The reference for idle lines: one plain thread per descriptor, asleep in
// poll() on it and on a stop event, as the least any waiting reader costs.
// The process's CPU in cores over `length` while only they run.
inline double SleepingReadersCores(const std::vector<int>& fds, std::chrono::milliseconds length) {
    const int stop = eventfd(0, EFD_CLOEXEC);
    std::vector<std::thread> readers;
    for (int fd : fds)
        readers.emplace_back([fd, stop] {
            pollfd p[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
            while (poll(p, 2, -1) >= 0 && !(p[1].revents & POLLIN)) {
                uint8_t sink[256];
                if (p[0].revents & POLLIN) (void)!read(fd, sink, sizeof sink);
                if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) p[0].fd = -1;
            }
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const double cpu0 = ProcessCpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(length);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const double cores = (ProcessCpuSeconds() - cpu0) / wall;
    const uint64_t one = 1;
    (void)!write(stop, &one, sizeof one);
    for (std::thread& t : readers) t.join();
    close(stop);
    return cores;
}

}  // namespace bench
