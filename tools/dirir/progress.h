// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// A transfer's progress: a bar redrawn in place when the output is a
// terminal, otherwise one plain line every 10 % (every 16 KiB when the size
// is not known), with the rate and, when the size is known, the time left.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace dirir::tool {

class Progress {
  public:
    Progress(std::FILE* out, std::string label, int64_t totalBytes);
    void SetTotal(int64_t totalBytes) { total_ = totalBytes; }
    void Update(int64_t bytes);
    // Ends the bar's line; prints the final figures once.
    void Finish();
    // Since the first byte moved.
    double Seconds() const;
    // From the start to the first byte (a wait for the peer); so far when none moved.
    double SecondsBeforeFirstByte() const;
    int64_t Bytes() const { return bytes_; }

  private:
    std::string Figures() const;
    int64_t Step() const;
    std::FILE* out_;
    std::string label_;
    int64_t total_;
    int64_t bytes_ = 0;
    int64_t lastStep_ = -1;
    bool tty_;
    bool drawn_ = false;
    bool finished_ = false;
    std::chrono::steady_clock::time_point created_;
    std::chrono::steady_clock::time_point firstByte_{};
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_{};
};

// "27.0 KiB", "512 bytes".
std::string SizeText(int64_t bytes);

}  // namespace dirir::tool
