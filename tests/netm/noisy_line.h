// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The test line between the master's pty and the simulated network's, behind
// a small interface of the network master's tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace dirir::test {

class NoisyPtyLine {
  public:
    explicit NoisyPtyLine(uint32_t seed);
    ~NoisyPtyLine();
    bool Ok() const;
    std::string LibraryPath() const;  // the master opens this device
    int PeerFd() const;               // the simulated network runs on this one
    // Seeded drop and corruption probabilities, both directions; 0, 0 is a clean line.
    void SetNoise(double dropRate, double corruptRate);
    // Loses everything the terminals send until mended.
    void CutToLibrary(bool cut);
    // Bytes dropped or corrupted so far, both directions.
    uint64_t Faults() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace dirir::test
