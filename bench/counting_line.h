// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// A line for the benchmarks that counts what goes over it.
#pragma once

#include <atomic>
#include <cstdint>

#include "port/line.h"

namespace bench {

// The port layer's line, counting the bytes an engine writes and reads: the
// line time of what went over it is the physical line's limit.
class CountingLine final : public dirir::Line {
  public:
    int32_t Open(int32_t port, const dirir::LineSettings& s, int32_t tx, int32_t rx) override {
        return Base().Open(port, s, tx, rx);
    }
    int32_t Config(int32_t port, const dirir::LineSettings& s) override {
        return Base().Config(port, s);
    }
    int32_t Close(int32_t port) override { return Base().Close(port); }
    int32_t Control(int32_t port, dirir::LineControl c, bool on) override {
        return Base().Control(port, c, on);
    }
    int32_t ReadWaiting(int32_t port, uint8_t* buffer, uint32_t n) override {
        const int32_t got = Base().ReadWaiting(port, buffer, n);
        if (got > 0) bytes += uint64_t(got);
        return got;
    }
    int32_t Write(int32_t port, const uint8_t* data, uint32_t n) override {
        bytes += n;
        return Base().Write(port, data, n);
    }
    int32_t ClearRx(int32_t port) override { return Base().ClearRx(port); }
    int32_t ClearTx(int32_t port) override { return Base().ClearTx(port); }
    int32_t ClearTxRx(int32_t port) override { return Base().ClearTxRx(port); }
    dirir::LineWait Wait(int32_t port, const dirir::WakeEvent& wake, uint32_t ms) override {
        return Base().Wait(port, wake, ms);
    }
    std::atomic<uint64_t> bytes{0};

  private:
    static dirir::Line& Base() { return dirir::PortLayerLine(); }
};

}  // namespace bench
