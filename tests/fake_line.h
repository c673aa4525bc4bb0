// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The one fake line of the tests and fuzzers: it stands in for the port
// layer under a network master, a radio link or an XMODEM record. std::vector<uint8_t> fed
// to it are what the peer "sent" (taken by the batch read as from a port);
// every write and purge is captured; an optional responder answers writes;
// results can be set to fail; the clock is the system's or a manual one.
// Thread-safe: a worker, the test and a responder may use it at once.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "DIRir32.h"
#include "port/line.h"

namespace dirir::test {

// A call of the engine that changes the line: a write, or a purge.
struct LineWrite {
    enum Kind { kWrite, kClearRx, kClearTx, kClearTxRx } kind;
    std::vector<uint8_t> bytes;
    bool operator==(const LineWrite&) const = default;
};

class FakeLine : public Line {
  public:
    using Responder = std::function<void(FakeLine& line, const std::string& written)>;
    enum class Clock { kSystem, kManual };

    explicit FakeLine(Clock clock = Clock::kSystem) : manualClock_(clock == Clock::kManual) {}

    // ---- the Line ----
    int32_t Open(int32_t, const LineSettings& s, int32_t, int32_t) override {
        std::lock_guard<std::mutex> g(mutex_);
        log_.push_back("open " + std::to_string(s.rate));
        rate_ = s.rate;
        if (openResult_ == 0) open_ = true;
        return openResult_;
    }
    int32_t Config(int32_t, const LineSettings& s) override {
        std::lock_guard<std::mutex> g(mutex_);
        log_.push_back("config " + std::to_string(s.rate));
        rate_ = s.rate;
        return 0;
    }
    int32_t Close(int32_t) override {
        std::lock_guard<std::mutex> g(mutex_);
        log_.push_back("close");
        open_ = false;
        return 0;
    }
    int32_t Control(int32_t, LineControl, bool) override { return 0; }
    int32_t ReadWaiting(int32_t, uint8_t* buffer, uint32_t n) override {
        std::lock_guard<std::mutex> g(mutex_);
        ++reads_;
        if (readResult_ < 0) return readResult_;
        const size_t take = std::min<size_t>(n, input_.size());
        std::copy_n(input_.begin(), take, buffer);
        input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(take));
        taken_ += take;
        changed_.notify_all();
        return static_cast<int32_t>(take);
    }
    int32_t Write(int32_t, const uint8_t* data, uint32_t n) override {
        const std::string written(reinterpret_cast<const char*>(data), n);
        Responder responder;
        {
            std::lock_guard<std::mutex> g(mutex_);
            ++writeAttempts_;
            if (writeResult_ < 0) return writeResult_;
            if (keepWrites_) {
                writes_.push_back({LineWrite::kWrite, std::vector<uint8_t>(data, data + n)});
                rated_.emplace_back(rate_, written);
            }
            changed_.notify_all();
            responder = responder_;
        }
        if (responder) responder(*this, written);
        return 0;
    }
    int32_t ClearRx(int32_t) override { return Purge(LineWrite::kClearRx, true); }
    int32_t ClearTx(int32_t) override { return Purge(LineWrite::kClearTx, false); }
    int32_t ClearTxRx(int32_t) override { return Purge(LineWrite::kClearTxRx, true); }
    // Ends when bytes are waiting, wake is set, the time (on the line's clock)
    // has passed (nothing came: kQuiet), or the test pokes the waiter.
    LineWait Wait(int32_t, const WakeEvent& wake, uint32_t milliseconds) override {
        const uint32_t start = Now();
        std::unique_lock<std::mutex> lock(mutex_);
        ++waits_;
        ++waitsInProgress_;
        changed_.notify_all();
        const uint64_t pokes = pokes_;
        LineWait result;
        for (;;) {
            if (!input_.empty()) {
                result = LineWait::kBytes;
            } else if (wake.Wait(0)) {
                result = LineWait::kWoken;
            } else if (pokes_ != pokes) {
                result = LineWait::kTimedOut;  // look again
            } else if (milliseconds != kWaitForever &&
                       static_cast<int32_t>(Now() - start) >= static_cast<int32_t>(milliseconds)) {
                result = LineWait::kQuiet;
            } else {
                changed_.wait_for(lock, std::chrono::milliseconds(1));
                continue;
            }
            --waitsInProgress_;
            return result;
        }
    }
    // The system's tick count, or a manual clock that moves only when the
    // test says, starting near the wrap so that timers cross it.
    uint32_t Now() override { return manualClock_ ? now_.load() : TickCount(); }

    // ---- the peer ----
    void Feed(const std::vector<uint8_t>& bytes) {
        std::lock_guard<std::mutex> g(mutex_);
        input_.insert(input_.end(), bytes.begin(), bytes.end());
        changed_.notify_all();
    }
    void FeedText(const std::string& bytes) {
        Feed(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
    void SetResponder(Responder responder) {
        std::lock_guard<std::mutex> g(mutex_);
        responder_ = std::move(responder);
    }
    // std::vector<uint8_t> fed and not yet read.
    size_t Unread() {
        std::lock_guard<std::mutex> g(mutex_);
        return input_.size();
    }

    // ---- the clock ----
    void Advance(uint32_t ms) {
        std::lock_guard<std::mutex> g(mutex_);
        now_ += ms;
        changed_.notify_all();
    }
    void SetNow(uint32_t now) { now_ = now; }
    // Ends a wait in progress as a cycle of a line that cannot be watched
    // ends: the waiter looks again.
    void Poke() {
        std::lock_guard<std::mutex> g(mutex_);
        ++pokes_;
        changed_.notify_all();
    }

    // ---- results ----
    // A result below 0 makes every later call of that kind fail with it.
    void SetWriteResult(int32_t rc) { Set(writeResult_, rc); }
    void SetReadResult(int32_t rc) { Set(readResult_, rc); }
    void SetOpenResult(int32_t rc) { Set(openResult_, rc); }
    void SetClearResult(int32_t rc) { Set(clearResult_, rc); }
    // The port failed (a hang-up, a reset) until told otherwise: reads and
    // writes fail as the port layer's would.
    void SetFailed(bool failed) {
        SetWriteResult(failed ? COM_ERR_WRITE : 0);
        SetReadResult(failed ? COM_ERR_DEVICE : 0);
    }
    // Fuzzers keep nothing of what is written.
    void SetKeepWrites(bool keep) { Set(keepWrites_, keep); }

    // ---- what the engine did ----
    std::vector<LineWrite> Take() {
        std::lock_guard<std::mutex> g(mutex_);
        std::vector<LineWrite> out;
        out.swap(writes_);
        return out;
    }
    // The writes longer than one byte (frames; an acknowledgement is one
    // byte), in order; everything else is dropped.
    std::vector<std::vector<uint8_t>> TakeFrames() {
        std::vector<std::vector<uint8_t>> frames;
        for (LineWrite& w : Take())
            if (w.kind == LineWrite::kWrite && w.bytes.size() > 1)
                frames.push_back(std::move(w.bytes));
        return frames;
    }
    // Every byte written, in one piece; purges are dropped.
    std::vector<uint8_t> TakeTx() {
        std::vector<uint8_t> sent;
        for (LineWrite& w : Take())
            if (w.kind == LineWrite::kWrite)
                sent.insert(sent.end(), w.bytes.begin(), w.bytes.end());
        return sent;
    }
    // The writes as text, kept (Writes) or taken (TakeWrites).
    std::vector<std::string> Writes() { return Texts(false); }
    std::vector<std::string> TakeWrites() { return Texts(true); }
    // Each write with the line rate set when it went out.
    std::vector<std::pair<int32_t, std::string>> RatedWrites() {
        std::lock_guard<std::mutex> g(mutex_);
        return rated_;
    }
    int WriteAttempts() {  // refused writes included
        std::lock_guard<std::mutex> g(mutex_);
        return writeAttempts_;
    }
    int RxClears() {  // ClearRx and ClearTxRx
        std::lock_guard<std::mutex> g(mutex_);
        return rxClears_;
    }
    uint64_t Reads() {
        std::lock_guard<std::mutex> g(mutex_);
        return reads_;
    }
    uint64_t Waits() {  // begun
        std::lock_guard<std::mutex> g(mutex_);
        return waits_;
    }
    int WaitsInProgress() {
        std::lock_guard<std::mutex> g(mutex_);
        return waitsInProgress_;
    }
    // Until someone sleeps on the line; false after ms without.
    bool UntilWaiting(int ms) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(ms),
                                 [this] { return waitsInProgress_ > 0; });
    }
    // Until every byte fed has been read; false after ms.
    bool UntilRead(int ms) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(ms),
                                 [this] { return input_.empty(); });
    }
    // Every byte written so far (nothing taken), once there are at least n
    // or ms have passed.
    std::vector<uint8_t> WrittenOnce(size_t n, int ms) {
        std::unique_lock<std::mutex> lock(mutex_);
        auto written = [this] {
            std::vector<uint8_t> all;
            for (const LineWrite& w : writes_)
                if (w.kind == LineWrite::kWrite)
                    all.insert(all.end(), w.bytes.begin(), w.bytes.end());
            return all;
        };
        changed_.wait_for(lock, std::chrono::milliseconds(ms),
                          [&] { return written().size() >= n; });
        return written();
    }
    uint64_t BytesTaken() {
        std::lock_guard<std::mutex> g(mutex_);
        return taken_;
    }
    std::vector<std::string> Log() {  // open, config and close, in order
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

  protected:
    std::mutex mutex_;

  private:
    int32_t Purge(LineWrite::Kind kind, bool rx) {
        std::lock_guard<std::mutex> g(mutex_);
        if (rx) {
            input_.clear();
            ++rxClears_;
        }
        if (keepWrites_) writes_.push_back({kind, {}});
        changed_.notify_all();
        return clearResult_;
    }
    template <typename T>
    void Set(T& field, T value) {
        std::lock_guard<std::mutex> g(mutex_);
        field = value;
    }
    std::vector<std::string> Texts(bool take) {
        std::lock_guard<std::mutex> g(mutex_);
        std::vector<std::string> texts;
        std::vector<LineWrite> kept;
        for (LineWrite& w : writes_) {
            if (w.kind == LineWrite::kWrite)
                texts.emplace_back(w.bytes.begin(), w.bytes.end());
            else if (take)
                kept.push_back(std::move(w));
        }
        if (take) writes_.swap(kept);
        return texts;
    }

    std::condition_variable changed_;
    std::deque<uint8_t> input_;
    std::vector<LineWrite> writes_;
    std::vector<std::pair<int32_t, std::string>> rated_;
    std::vector<std::string> log_;
    Responder responder_;
    int32_t writeResult_ = 0, readResult_ = 0, openResult_ = 0, clearResult_ = 0;
    int32_t rate_ = 0;
    int writeAttempts_ = 0, rxClears_ = 0, waitsInProgress_ = 0;
    uint64_t reads_ = 0, waits_ = 0, taken_ = 0, pokes_ = 0;
    bool open_ = false, keepWrites_ = true;
    std::atomic<uint32_t> now_{0xFFFFF000u};
    const bool manualClock_;
};

// The port layer's own line, for a test to put a hook in front of a call.
class PortLayerPassThrough : public Line {
  public:
    int32_t Open(int32_t port, const LineSettings& s, int32_t tx, int32_t rx) override {
        return PortLayerLine().Open(port, s, tx, rx);
    }
    int32_t Config(int32_t port, const LineSettings& s) override {
        return PortLayerLine().Config(port, s);
    }
    int32_t Close(int32_t port) override { return PortLayerLine().Close(port); }
    int32_t Control(int32_t port, LineControl c, bool on) override {
        return PortLayerLine().Control(port, c, on);
    }
    int32_t ReadWaiting(int32_t port, uint8_t* buffer, uint32_t n) override {
        return PortLayerLine().ReadWaiting(port, buffer, n);
    }
    int32_t Write(int32_t port, const uint8_t* data, uint32_t n) override {
        return PortLayerLine().Write(port, data, n);
    }
    int32_t ClearRx(int32_t port) override { return PortLayerLine().ClearRx(port); }
    int32_t ClearTx(int32_t port) override { return PortLayerLine().ClearTx(port); }
    int32_t ClearTxRx(int32_t port) override { return PortLayerLine().ClearTxRx(port); }
    LineWait Wait(int32_t port, const WakeEvent& wake, uint32_t milliseconds) override {
        return PortLayerLine().Wait(port, wake, milliseconds);
    }
};

}  // namespace dirir::test
