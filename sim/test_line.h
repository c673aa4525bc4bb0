// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The test line: a relay thread that joins two byte streams (two ptys, or a
// pty and a TCP socket) and can shape what passes: pace bytes to a line rate,
// delay them, drop or corrupt chosen bytes (by index, or by a seeded
// probability), inject noise, or cut the line.
//
// The usual setting is PtyLine: the library opens one pty's slave, a peer
// (a simulator, or the test itself) works on the other pty's master, and the
// relay carries the bytes between them.
//
//   library --ComSetDevice--> [lib pty] slave|master <=relay=> slave|master [peer pty] <-- peer
//
//   sim::PtyLine line;                                  // check line.Ok()
//   ComSetDevice(port, line.LibrarySide().SlavePath().c_str());
//   ComOpen(port, 9600, 8, 1, 0, 0, 0, 256, 256);
//   terminals.Start(line.PeerSide());                   // a simulator takes the peer pty
//   line.Line().SetProfile(sim::kToPeer, {.baud = 9600, .delayMs = 5});
//   line.Line().DropAt(sim::kToPeer, 3);                // the 4th byte the library sends is lost
//   line.Line().CorruptAt(sim::kToLibrary, 0, 0x01);    // the first byte back has bit 0 flipped
//   line.Line().Inject(sim::kToLibrary, {0x55, 0xAA});  // noise on the line, now
//   line.Line().SetProfile(sim::kToLibrary, {.dropRate = 0.01});  // seeded: same run, same losses
//   line.Line().WaitIdle(1000);                         // everything in flight delivered
//
// Any two descriptors can be joined (the line does not own them), for
// example a TCP connection the library made to a TcpListener and a pty the
// peer works on:
//
//   sim::TcpListener listener; sim::PtyPair peerPty;
//   ComSetAddress(port, COM_ADDRESS_TCP, "127.0.0.1", listener.Port());
//   ComOpen(port, ...); int conn = listener.Accept(2000);
//   sim::TestLine line(conn, peerPty.SlaveFd());       // A = library side, B = peer side
//   line.Start();  ...  line.Stop(); close(conn);
//
// Byte indexes count the bytes read from the source of a direction since the
// line was made, from 0; injected bytes are not counted. All calls are
// thread-safe and may be made while the line runs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "pty_pair.h"

namespace dirir::sim {

enum LineDirection { kAToB = 0, kBToA = 1 };
// Names for PtyLine (and any line whose A end is the library's).
constexpr LineDirection kToPeer = kAToB;
constexpr LineDirection kToLibrary = kBToA;

struct LineProfile {
    int32_t baud = 0;          // pace bytes to this rate; 0 passes them as fast as they come
    int32_t bitsPerByte = 10;  // start, 8 data, stop
    int32_t delayMs = 0;       // latency added to every byte
    double dropRate = 0;       // probability that a byte is lost
    double corruptRate = 0;    // probability that a byte is changed (random non-zero XOR)
    double noiseRate = 0;      // probability that a random byte follows a byte
};

struct RelayCounters {
    uint64_t read = 0;       // bytes taken from the source
    uint64_t delivered = 0;  // bytes written to the sink (injected ones included)
    uint64_t dropped = 0;    // lost by DropAt, dropRate or a cut line
    uint64_t corrupted = 0;
    uint64_t injected = 0;  // Inject and noiseRate
};

class TestLine {
  public:
    // Joins descriptors a and b (not owned; made non-blocking). Not yet running.
    TestLine(int a, int b, uint32_t seed = 1);
    ~TestLine();  // stops
    TestLine(const TestLine&) = delete;
    TestLine& operator=(const TestLine&) = delete;

    bool Start();  // false when the relay thread could not start
    void Stop();   // bytes still in flight are discarded

    void SetProfile(LineDirection dir, const LineProfile& profile);
    // Restarts the random draws of both directions from this seed.
    void Seed(uint32_t seed);
    // The byte with this index in that direction is lost / XORed with mask.
    void DropAt(LineDirection dir, uint64_t index);
    void CorruptAt(LineDirection dir, uint64_t index, uint8_t mask = 0xFF);
    // Bytes put on the line now (paced and delayed like the line's own).
    void Inject(LineDirection dir, const std::vector<uint8_t>& bytes);
    // A cut line loses everything sent in that direction until it is mended.
    void Cut(LineDirection dir, bool cut);

    RelayCounters Counters(LineDirection dir) const;
    // Waits until that many bytes have been delivered in that direction.
    bool WaitDelivered(LineDirection dir, uint64_t count, int timeoutMs);
    // Waits until nothing is in flight in either direction and no source has
    // bytes waiting.
    bool WaitIdle(int timeoutMs);

  private:
    using Clock = std::chrono::steady_clock;
    struct Pending {
        uint8_t byte;
        Clock::time_point due;
    };
    struct Way {
        int source = -1, sink = -1;
        bool sourceOpen = true, sinkOpen = true, sinkBlocked = false, cut = false;
        LineProfile profile;
        std::mt19937 random;
        std::map<uint64_t, int> faults;  // index -> -1 drop, else XOR mask
        std::deque<Pending> queue;
        Clock::time_point lastDue{};
        RelayCounters counters;
    };

    void Run();
    void Wake();
    void Enqueue(Way& way, uint8_t byte, Clock::time_point now);
    void TakeFromSource(Way& way);
    void Deliver(Way& way, Clock::time_point now);
    bool SourceEmpty(const Way& way) const;

    mutable std::mutex mutex_;
    std::condition_variable progress_;
    Way ways_[2];
    int wakeRead_ = -1, wakeWrite_ = -1;
    bool stop_ = false;
    std::thread thread_;
};

// Two pty pairs joined by a test line: the library opens LibrarySide()'s
// slave, the peer works on PeerSide()'s master (simulators take PeerSide()).
class PtyLine {
  public:
    explicit PtyLine(uint32_t seed = 1);
    bool Ok() const { return ok_; }
    PtyPair& LibrarySide() { return library_; }
    PtyPair& PeerSide() { return peer_; }
    TestLine& Line() { return *line_; }

  private:
    PtyPair library_, peer_;
    std::unique_ptr<TestLine> line_;
    bool ok_ = false;
};

}  // namespace dirir::sim
