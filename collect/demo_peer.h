// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// A simulated terminal network for the demo, run as `dirir sim terminals`
// in a child process of this same program, on a TCP port of 127.0.0.1.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace dirir::collect {

class DemoPeer {
  public:
    // `options` follow `dirir sim terminals --tcp PORT`; port 0 picks one.
    explicit DemoPeer(std::vector<std::string> options) : options_(std::move(options)) {}
    ~DemoPeer() { Stop(); }
    DemoPeer(const DemoPeer&) = delete;
    DemoPeer& operator=(const DemoPeer&) = delete;

    // Starts it (on the port it had before, after a Stop); false and a sentence.
    bool Start(std::string& error);
    void Stop();
    int port() const { return port_; }
    // Replaces what the next Start queues (--queue, --file ...).
    void SetOptions(std::vector<std::string> options) { options_ = std::move(options); }

  private:
    std::vector<std::string> options_;
    int port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace dirir::collect
