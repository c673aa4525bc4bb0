// A master's engine with no port and no clock: a capture line records what
// the engine writes, and the test feeds answer bytes and worker cycles.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "netm/crc16_arc.h"
#include "netm/netm_state.h"

namespace dirir::test {

using Bytes = std::vector<uint8_t>;

// One write of the engine: a frame (TxData), an acknowledgement (TxChar) or
// a purge of the transmit queue before a resend.
struct LineWrite {
    enum Kind { kFrame, kChar, kClear } kind;
    Bytes bytes;
    bool operator==(const LineWrite&) const = default;
};

// The receiving side of a test line: bytes queued for the engine, taken one
// at a time as from the port (-14 once there are none). A line adds to
// `incoming_` under `mutex_`, from the test or from its own writes.
class QueuedRxLine : public NetmLine {
  public:
    int32_t RxCount(int32_t) override {
        std::lock_guard<std::mutex> g(mutex_);
        return static_cast<int32_t>(incoming_.size());
    }
    int32_t RxChar(int32_t) override {
        std::lock_guard<std::mutex> g(mutex_);
        if (incoming_.empty()) return -14;
        uint8_t b = incoming_.front();
        incoming_.pop_front();
        return b;
    }

  protected:
    std::mutex mutex_;
    std::deque<uint8_t> incoming_;
};

class CaptureLine final : public QueuedRxLine {
  public:
    void TxData(int32_t, const uint8_t* data, uint16_t length) override {
        std::lock_guard<std::mutex> g(mutex_);
        writes_.push_back({LineWrite::kFrame, Bytes(data, data + length)});
    }
    void TxChar(int32_t, uint8_t byte) override {
        std::lock_guard<std::mutex> g(mutex_);
        writes_.push_back({LineWrite::kChar, Bytes{byte}});
    }
    void ClearTx(int32_t) override {
        std::lock_guard<std::mutex> g(mutex_);
        writes_.push_back({LineWrite::kClear, {}});
    }

    // The port failed (a hang-up, a reset) until told otherwise.
    bool Failed(int32_t) override { return failed_; }
    void SetFailed(bool failed) { failed_ = failed; }

    // Bytes the worker loop will find waiting at the "port".
    void Arrive(const Bytes& bytes) {
        std::lock_guard<std::mutex> g(mutex_);
        incoming_.insert(incoming_.end(), bytes.begin(), bytes.end());
    }
    std::vector<LineWrite> Take() {
        std::lock_guard<std::mutex> g(mutex_);
        std::vector<LineWrite> out;
        out.swap(writes_);
        return out;
    }
    // Only the frames, in order.
    std::vector<Bytes> TakeFrames() {
        std::vector<Bytes> frames;
        for (LineWrite& w : Take())
            if (w.kind == LineWrite::kFrame) frames.push_back(std::move(w.bytes));
        return frames;
    }

  private:
    std::vector<LineWrite> writes_;
    std::atomic<bool> failed_{false};
};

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
    void Cycles(int n) {
        for (int i = 0; i < n; ++i) NetmEngineCycle(*master_);
    }
    int32_t Submit(int32_t address, uint8_t kind, const Bytes& data = {}) {
        return SubmitMessage(*master_, address, kind, data.empty() ? nullptr : data.data(),
                             static_cast<uint16_t>(data.size()));
    }
    NetmEngineStateId State() const { return NetmCurrentState(*master_); }
    const NetmTermInfo& Term(int address) const { return master_->terms[address]; }
    int32_t Status() const { return master_->linkStatus; }
    int32_t Result() const { return master_->lastResult; }

    CaptureLine line_;
    NetmState* master_ = nullptr;
};

}  // namespace dirir::test
