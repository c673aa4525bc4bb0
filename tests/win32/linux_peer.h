// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Linux programs beside a test of the DLL under Wine: the simulated terminal
// network and base station of the plain build, socat, lrzsz. Wine starts a
// Unix executable given to CreateProcess as the Unix program it is (without
// a process handle); the peer's shell writes its process id and, at the
// end, the peer's exit status into files of the test's folder.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace dirir::test {

// A folder of this test run, as a Unix path and as the same place seen from
// Windows (Wine's drive Z: is the Unix root).
struct PeerDir {
    PeerDir();
    ~PeerDir();
    std::string unix;
    std::string Windows(const std::string& name) const;  // Z:\...\name
    std::string Unix(const std::string& name) const { return unix + "/" + name; }
};

// The Unix device path as the library's ComSetDevice takes it on Windows.
std::string WineDevice(const std::string& unixPath);

// The plain build's dirir tool, or "" when the build knows of none.
std::string LinuxTool();

class LinuxPeer {
  public:
    // Runs script (sh syntax) in dir with stdout and stderr in files there.
    LinuxPeer(const PeerDir& dir, const std::string& name, const std::string& script);
    ~LinuxPeer();  // SIGTERM to its process group unless it has ended
    bool Started() const { return started_; }
    // The first line the peer printed on stdout, waiting up to ms for it.
    std::string FirstLine(int ms) const;
    // The pty behind the link the script published (`published LINK`), as a
    // ComSetDevice path; "" when it did not come within ms.
    std::string Device(const std::string& link, int ms) const;
    // Waits up to ms for the peer to end; its exit status, or -1.
    int Wait(int ms);

  private:
    const PeerDir& dir_;
    std::string name_;
    bool started_ = false;
};

// A file's bytes (a Windows path); empty when it cannot be read.
std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> Pattern(size_t size, uint32_t seed);

}  // namespace dirir::test
