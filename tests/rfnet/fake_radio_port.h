// A port for driving radio link records directly: bytes the test feeds are
// what the base station "sent"; every write is captured. An optional
// responder answers writes (a few scripted lines, not a base station).
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "DIRir32.h"
#include "rfnet/frames.h"
#include "rfnet/rfnet_state.h"

namespace dirir::test {

class FakeRadioPort : public RadioPort {
  public:
    using Responder = std::function<void(FakeRadioPort& port, const std::string& written)>;

    int32_t Open(int32_t, int32_t rate) override {
        std::lock_guard<std::mutex> g(mutex_);
        log_.push_back("open " + std::to_string(rate));
        rate_ = rate;
        ++opens_;
        if (openResult_ == 0) open_ = true;
        return openResult_;
    }
    int32_t Config(int32_t, int32_t rate) override {
        std::lock_guard<std::mutex> g(mutex_);
        log_.push_back("config " + std::to_string(rate));
        rate_ = rate;
        return 0;
    }
    int32_t Close(int32_t) override {
        std::lock_guard<std::mutex> g(mutex_);
        log_.push_back("close");
        open_ = false;
        return 0;
    }
    int32_t SetRts(int32_t, int32_t) override { return 0; }
    int32_t SetDtr(int32_t, int32_t) override { return 0; }
    int32_t ClearTxRx(int32_t) override { return ClearRxBuffer(0); }
    int32_t ClearRxBuffer(int32_t) override {
        std::lock_guard<std::mutex> g(mutex_);
        input_.clear();
        return 0;
    }
    int32_t ClearTxBuffer(int32_t) override { return 0; }
    int32_t GetnRx(int32_t) override {
        std::lock_guard<std::mutex> g(mutex_);
        return static_cast<int32_t>(input_.size());
    }
    int32_t RxChar(int32_t) override {
        std::lock_guard<std::mutex> g(mutex_);
        if (input_.empty()) return -14;
        uint8_t byte = input_.front();
        input_.pop_front();
        return byte;
    }
    int32_t TxData(int32_t, const uint8_t* data, int32_t length) override {
        std::string written(reinterpret_cast<const char*>(data), std::size_t(length));
        Responder responder;
        {
            std::lock_guard<std::mutex> g(mutex_);
            ++txAttempts_;
            if (txResult_ < 0) return txResult_;
            writes_.push_back(written);
            ratedWrites_.emplace_back(rate_, written);
            responder = responder_;
        }
        if (responder) responder(*this, written);
        return 0;
    }

    // The link's clock: moves only when the test says; it starts near the
    // wrap, so timers cross it.
    uint32_t Now() override { return now_.load(); }
    void Advance(uint32_t ms) { now_ += ms; }

    void Feed(const std::string& bytes) {
        std::lock_guard<std::mutex> g(mutex_);
        input_.insert(input_.end(), bytes.begin(), bytes.end());
    }
    void SetResponder(Responder responder) {
        std::lock_guard<std::mutex> g(mutex_);
        responder_ = std::move(responder);
    }
    void SetTxResult(int32_t rc) {
        std::lock_guard<std::mutex> g(mutex_);
        txResult_ = rc;
    }
    void SetOpenResult(int32_t rc) { openResult_ = rc; }
    std::vector<std::string> Writes() {
        std::lock_guard<std::mutex> g(mutex_);
        return writes_;
    }
    std::vector<std::string> TakeWrites() {
        std::lock_guard<std::mutex> g(mutex_);
        std::vector<std::string> taken;
        taken.swap(writes_);
        return taken;
    }
    std::vector<std::pair<int32_t, std::string>> RatedWrites() {
        std::lock_guard<std::mutex> g(mutex_);
        return ratedWrites_;
    }
    int TxAttempts() {  // refused writes included
        std::lock_guard<std::mutex> g(mutex_);
        return txAttempts_;
    }
    std::vector<std::string> Log() {
        std::lock_guard<std::mutex> g(mutex_);
        return log_;
    }
    int32_t Rate() {
        std::lock_guard<std::mutex> g(mutex_);
        return rate_;
    }
    bool IsOpen() {
        std::lock_guard<std::mutex> g(mutex_);
        return open_;
    }

  private:
    std::mutex mutex_;
    std::deque<uint8_t> input_;
    std::vector<std::string> writes_;
    std::vector<std::string> log_;
    std::vector<std::pair<int32_t, std::string>> ratedWrites_;
    Responder responder_;
    int32_t txResult_ = 0;
    int32_t openResult_ = 0;
    int32_t rate_ = 0;
    int opens_ = 0;
    int txAttempts_ = 0;
    bool open_ = false;
    std::atomic<uint32_t> now_{0xFFFFF000u};
};

// Frames as the base station would send them.
inline std::string DataFrame(uint8_t seq, const std::string& text) {
    std::vector<uint8_t> frame(text.size() + 12);
    std::size_t n = BuildDataFrame(frame.data(), seq, reinterpret_cast<const uint8_t*>(text.data()),
                                   static_cast<uint16_t>(text.size()));
    return std::string(frame.begin(), frame.begin() + long(n));
}
inline std::string AckFrame(uint8_t type, uint8_t seq) {
    uint8_t frame[8];
    BuildAckFrame(frame, type, seq);
    return std::string(reinterpret_cast<char*>(frame), 8);
}

// A record on a fake port, not entered in the link table.
struct LinkOnFakePort {
    explicit LinkOnFakePort(int32_t limit = 3, uint32_t sendSize = 2048,
                            uint32_t receiveSize = 2048)
        : link(CreateLinkRecord(0, 19200, sendSize, receiveSize, limit, &port)) {}
    ~LinkOnFakePort() { DestroyLinkRecord(link); }
    LinkOnFakePort(const LinkOnFakePort&) = delete;
    LinkOnFakePort& operator=(const LinkOnFakePort&) = delete;

    void Receive(const std::string& bytes) {
        for (char c : bytes) ReceiveByte(*link, static_cast<uint8_t>(c));
    }
    int32_t Queue(int32_t kind, const std::string& text) {
        return QueueCommand(*link, kind, reinterpret_cast<const uint8_t*>(text.data()),
                            uint32_t(text.size()));
    }
    // n radio cycles of elapsed time, the worker passing once after each.
    void Cycles(int n) {
        for (int i = 0; i < n; ++i) {
            port.Advance(kRadioCycleMs);
            RadioPass(*link, nullptr);
        }
    }

    FakeRadioPort port;
    RFnetState* link;
};

}  // namespace dirir::test

namespace dirir::test {

// A record on a fake port entered in the link table, so the exports find it
// (no worker: the test runs the cycles).
struct TableLink : LinkOnFakePort {
    explicit TableLink(int32_t slot = 200, int32_t limit = 3, uint32_t sendSize = 2048,
                       uint32_t receiveSize = 2048)
        : LinkOnFakePort(limit, sendSize, receiveSize), slot(slot) {
        link->port = slot;
        claimed = ClaimSlot(slot, link);
    }
    ~TableLink() {
        if (claimed) EmptySlot(slot);
    }
    // Acknowledges the frame on the air and lets the base station answer.
    void Answer(const std::string& reply) {
        Receive(AckFrame('A', link->transmitSeq));
        Cycles(1);
        Receive(DataFrame(++peerSeq == 0 ? ++peerSeq : peerSeq, reply));
    }
    int32_t slot;
    bool claimed = false;
    uint8_t peerSeq = 0;
};

}  // namespace dirir::test
