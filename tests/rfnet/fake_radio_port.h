// A port for driving radio link records directly: bytes the test feeds are
// what the base station "sent"; every write is captured. An optional
// responder answers writes (a few scripted lines, not a base station).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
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

    explicit FakeRadioPort(bool manualClock = false) : manualClock_(manualClock) {}

    // The link's clock: the system's, or a manual one that moves only when
    // the test says, starting near the wrap so that timers cross it.
    uint32_t Now() override { return manualClock_ ? now_.load() : TickCount(); }
    void Advance(uint32_t ms) {
        std::lock_guard<std::mutex> g(mutex_);
        now_ += ms;
        changed_.notify_all();
    }
    // Ends when bytes are waiting, wake is set, the time (on the link's
    // clock) has passed, or the test pokes the waiter.
    LineWait WaitLine(int32_t, const WakeEvent& wake, uint32_t milliseconds) override {
        uint32_t start = Now();
        std::unique_lock<std::mutex> lock(mutex_);
        uint64_t pokes = pokes_;
        for (;;) {
            if (!input_.empty()) return LineWait::kBytes;
            if (wake.Wait(0)) return LineWait::kWoken;
            if (pokes_ != pokes) return LineWait::kTimedOut;
            if (milliseconds != kWaitForever &&
                static_cast<int32_t>(Now() - start) >= static_cast<int32_t>(milliseconds))
                return LineWait::kTimedOut;
            changed_.wait_for(lock, std::chrono::milliseconds(1));
        }
    }
    void Poke() {
        std::lock_guard<std::mutex> g(mutex_);
        ++pokes_;
        changed_.notify_all();
    }

    void Feed(const std::string& bytes) {
        std::lock_guard<std::mutex> g(mutex_);
        input_.insert(input_.end(), bytes.begin(), bytes.end());
        changed_.notify_all();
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
    std::condition_variable changed_;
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
    const bool manualClock_;
    uint64_t pokes_ = 0;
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

// Answers the plain-text dialogue at one rate, and framed commands from a
// table (the version query unless told not to). A few scripted lines.
struct ScriptedAnswers {
    int32_t rate = 19200;
    std::string stray;  // sent before each plain-text answer
    bool answerVersion = true;
    std::map<std::string, std::string> replies;
    uint8_t peerSeq = 0;

    void operator()(FakeRadioPort& port, const std::string& written) {
        if (written.size() >= 12 && written.compare(0, 2, "MD") == 0) {
            std::string text = written.substr(8, written.size() - 12);
            int seq = std::stoi(written.substr(2, 2), nullptr, 16);
            port.Feed(AckFrame('A', static_cast<uint8_t>(seq)));
            std::string reply = text == "RV\r" && answerVersion ? "RV scripted 1.0" : replies[text];
            if (!reply.empty()) port.Feed(DataFrame(++peerSeq, reply));
            return;
        }
        if (port.Rate() != rate) return;
        if (written ==
            "\x1B"
            "DM\r")
            port.Feed(stray + "DM\r");
        if (written.compare(0, 3, "CP ") == 0) port.Feed(stray + "CP\r");
        if (written ==
            "\x1B"
            "OM\r")
            port.Feed(stray + "OM\r");
    }
};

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

    FakeRadioPort port{true};  // the test moves the clock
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
