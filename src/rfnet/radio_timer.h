// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// A timer of the radio link, in radio cycles of elapsed time: armed with a
// length at a moment of the link's clock, it runs out once that many 40 ms
// cycles have passed since, however often or seldom the worker wakes
// meanwhile. Arming and running out are one atomic step each, so a caller's
// thread may re-arm a timer while the worker looks at it.
#pragma once

#include <atomic>
#include <cstdint>

namespace dirir {

constexpr uint32_t kRadioCycleMs = 40;

class RadioTimer {
  public:
    void Arm(uint16_t cycles, uint32_t now) { bits_.store(uint64_t(cycles) << 32 | now); }
    void Stop() { bits_.store(kStopped); }
    bool Running() const { return bits_.load() != kStopped; }

    // Whole cycles passed since it was armed (0 when stopped); the
    // acknowledgement timer is read this way, as a count up.
    uint16_t CyclesPassed(uint32_t now) const {
        uint64_t bits = bits_.load();
        if (bits == kStopped) return 0;
        int32_t elapsed = static_cast<int32_t>(now - static_cast<uint32_t>(bits));
        return elapsed <= 0 ? 0 : static_cast<uint16_t>(uint32_t(elapsed) / kRadioCycleMs);
    }

    // When it runs out, on the link's clock. Only while running.
    uint32_t Deadline() const {
        uint64_t bits = bits_.load();
        return static_cast<uint32_t>(bits) + static_cast<uint32_t>(bits >> 32) * kRadioCycleMs;
    }

    // True once, when it has run out by now: it is then stopped. A re-arm
    // from another thread in between wins.
    bool RunOut(uint32_t now) {
        uint64_t bits = bits_.load();
        while (bits != kStopped) {
            uint32_t armedAt = static_cast<uint32_t>(bits);
            int64_t length = int64_t(bits >> 32) * kRadioCycleMs;
            if (int64_t(static_cast<int32_t>(now - armedAt)) < length) return false;
            if (bits_.compare_exchange_weak(bits, kStopped)) return true;
        }
        return false;
    }

  private:
    static constexpr uint64_t kStopped = ~uint64_t(0);
    std::atomic<uint64_t> bits_{kStopped};
};

}  // namespace dirir
