// The test line behind a small interface of its own: sim/test_line.h and
// sim/terminal_net.h both define sim::LineCounters, so no file can include
// both; this one keeps the test line in noisy_line.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace dirir::test {

class NoisyLine {
public:
    explicit NoisyLine(uint32_t seed);
    ~NoisyLine();
    bool Ok() const;
    std::string LibraryDevice() const;  // what the library opens
    int PeerFd() const;                 // what the simulator works on
    // Each byte, both ways, lost or changed with these probabilities.
    void SetNoise(double dropRate, double corruptRate);
    bool WaitIdle(int timeoutMs);
    // Bytes lost or changed so far, both ways.
    uint64_t Faults() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace dirir::test
