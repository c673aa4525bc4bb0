// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// A pseudo-terminal pair for tests and simulators: the library opens the
// slave's path as a serial device; the peer reads and writes the master.
// The pair also keeps a slave descriptor of its own, so the master never sees
// a hang-up while the library closes and reopens the device, and so a peer can
// read the line settings the library gave the device (tcgetattr on it).
#pragma once

#include <string>

namespace dirir::sim {

class PtyPair {
  public:
    PtyPair();  // check Ok(): opening can fail when the system is out of ptys
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool Ok() const { return master_ >= 0 && slave_ >= 0; }
    int MasterFd() const { return master_; }
    int SlaveFd() const { return slave_; }
    const std::string& SlavePath() const { return slavePath_; }
    // Line rate the slave side is set to, also one set through termios2
    // BOTHER; 0 when unknown.
    int SlaveRate() const;
    // Closes the master, hanging up the line as an unplugged adapter would:
    // every open slave descriptor then fails its requests.
    void HangUp();

  private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

}  // namespace dirir::sim
