// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// A master's engine with no port and no clock: the fake line records what
// the engine writes, and the test feeds answer bytes and 10 ms cycles of
// elapsed time.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "fake_line.h"
#include "netm/crc16_arc.h"
#include "netm/netm_state.h"

namespace dirir::test {

using Bytes = std::vector<uint8_t>;

inline void PutCrc(Bytes& out, uint16_t crc) {
    out.push_back(static_cast<uint8_t>(crc & 0xFF));
    out.push_back(static_cast<uint8_t>(crc >> 8));
}

// An answer frame as a terminal sends it.
inline Bytes AnswerHeader(uint8_t address, uint8_t kind, uint8_t sequence, uint16_t length) {
    Bytes f{0x01,
            address,
            kind,
            sequence,
            static_cast<uint8_t>(length & 0xFF),
            static_cast<uint8_t>(length >> 8)};
    PutCrc(f, Crc16Arc(f.data(), f.size()));
    return f;
}
inline Bytes DataAnswer(uint8_t address, uint8_t kind, uint8_t sequence, const Bytes& data) {
    Bytes f = AnswerHeader(address, kind, sequence, static_cast<uint16_t>(data.size()));
    if (!data.empty()) {
        f.insert(f.end(), data.begin(), data.end());
        PutCrc(f, Crc16Arc(data.data(), data.size()));
    }
    return f;
}
inline Bytes PollValueAnswer(uint8_t address, uint16_t value) {
    Bytes f = AnswerHeader(address, 3, 0, 0);
    Bytes v{static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)};
    f.insert(f.end(), v.begin(), v.end());
    PutCrc(f, Crc16Arc(v.data(), 2));
    return f;
}
inline Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

class EngineTest : public ::testing::Test {
  public:
    static constexpr int32_t kPort = 350;  // a port index no other test opens

  protected:
    // Network type, try limit and the two buffer sizes of the master under test.
    void Make(int32_t type = 1, int32_t tryLimit = 3, uint32_t sendSize = 1024,
              uint32_t receiveSize = 1024) {
        Drop();
        master_ = NetmCreate(kPort, 9600, sendSize, receiveSize, type, tryLimit, &line_);
        ASSERT_NE(master_, nullptr);
        // In the table, so the exports reach it; there is no worker and no port.
        ASSERT_TRUE(NetmInstall(kPort, master_));
    }
    void SetUp() override { Make(); }
    void TearDown() override { Drop(); }
    void Drop() {
        if (master_) NetmDestroy(NetmUninstall(kPort));
        master_ = nullptr;
    }

    NetmState& M() { return *master_; }
    void Feed(const Bytes& bytes) {
        for (uint8_t b : bytes) NetmEngineByte(*master_, b);
    }
    // n cycles of elapsed time from now: a pass that counts nothing first, so
    // that what was armed since the last one counts from here.
    void Cycles(int n) {
        NetmEngineAdvance(*master_, 0);
        for (int i = 0; i < n; ++i) NetmEngineAdvance(*master_, kNetmCycleMs);
    }
    // A worker pass after one cycle: the waiting bytes, then the timers.
    void Pass() { NetmWorkerPass(*master_, kNetmCycleMs); }
    int32_t Submit(int32_t address, uint8_t kind, const Bytes& data = {}) {
        return SubmitMessage(*master_, address, kind, data.empty() ? nullptr : data.data(),
                             static_cast<uint16_t>(data.size()));
    }
    NetmEngineStateId State() const { return NetmCurrentState(*master_); }
    const NetmTermInfo& Term(int address) const { return master_->terms[address]; }
    int32_t Status() const { return master_->linkStatus; }
    int32_t Result() const { return master_->lastResult; }

    FakeLine line_;
    NetmState* master_ = nullptr;
};

}  // namespace dirir::test
