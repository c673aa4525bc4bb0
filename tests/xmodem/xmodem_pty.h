// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// A port index bound to the slave of a pty pair and opened, for the XMODEM
// exports; the test is the far end on the master.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DIRir32.h"
#include "common/platform.h"
#include "pty_pair.h"

namespace dirir::test {

// Limit for waits whose time-out is not the behaviour under test. They end as
// soon as what they wait for has come, so only a loaded machine (sanitizers,
// suites in parallel) ever gets near it.
constexpr int kPatientMs = 30000;

// Everything that arrives on fd within ms, or until want bytes came.
inline std::vector<uint8_t> ReadFor(int fd, int ms, size_t want = SIZE_MAX) {
    std::vector<uint8_t> got;
    uint32_t start = TickCount();
    while (got.size() < want && int32_t(TickCount() - start) < ms) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5) == 1 && (p.revents & POLLIN)) {
            uint8_t buf[512];
            ssize_t n = read(fd, buf, std::min(sizeof buf, want - got.size()));
            if (n > 0) got.insert(got.end(), buf, buf + n);
        }
    }
    return got;
}

inline void WriteAll(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += size_t(n);
        else
            SleepMs(1);
    }
}

// Polls a status until it leaves 1 or the time runs out; the final progress.
template <typename StatusFn>
XModemProgress WaitDone(StatusFn status, int32_t port, int ms) {
    XModemProgress p{};
    uint32_t start = TickCount();
    do {
        status(port, &p);
        if (p.status != 1) break;
        SleepMs(10);
    } while (int32_t(TickCount() - start) < ms);
    return p;
}

inline std::string TempPath(const char* name) {
    return std::string(::testing::TempDir()) + "xmodem_" + std::to_string(getpid()) + "_" + name;
}

inline std::vector<uint8_t> FileBytes(const std::string& path) {
    std::vector<uint8_t> out;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF) out.push_back(uint8_t(c));
        std::fclose(f);
    }
    return out;
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& data) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!data.empty()) std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

inline int32_t OpenOnPty(int32_t port, const sim::PtyPair& pty, int32_t rate = 115200) {
    if (int32_t rc = ComSetDevice(port, pty.SlavePath().c_str())) return rc;
    return ComOpen(port, rate, 8, 1, 0, 0, 0, 4096, 4096);
}

}  // namespace dirir::test
