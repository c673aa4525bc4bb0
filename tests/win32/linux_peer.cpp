// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "win32/linux_peer.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace dirir::test {
namespace {

std::string ToWindows(const std::string& unixPath) {
    std::string path = "Z:" + unixPath;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

// Wine starts a Unix executable named on the command line, but gives no
// process handle for it: the peer's shell reports its id and its end in files.
bool Spawn(const std::string& commandLine) {
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // CreateProcessA takes a non-const buffer, hence the copy. Success means only that the program
    // was launched; Spawn does not wait for it.
    std::string line = commandLine;
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi))
        return false;
    if (pi.hThread) CloseHandle(pi.hThread);
    if (pi.hProcess) CloseHandle(pi.hProcess);
    return true;
}

// A missing file reads as "", the same as an empty one, so the polling methods below can treat
// both as "not there yet".
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

PeerDir::PeerDir() {
    static int serial = 0;
    unix = std::string(DIRIR_BINARY_DIR) + "/wine-peers/" + std::to_string(GetCurrentProcessId()) +
           "-" + std::to_string(++serial);
    // CreateDirectoryA makes one level at a time, so the parent comes first; that it may already
    // exist is ignored.
    CreateDirectoryA(ToWindows(std::string(DIRIR_BINARY_DIR) + "/wine-peers").c_str(), nullptr);
    CreateDirectoryA(ToWindows(unix).c_str(), nullptr);
}

PeerDir::~PeerDir() {
    Spawn("/bin/rm -rf " + unix);
}

std::string PeerDir::Windows(const std::string& name) const {
    return ToWindows(Unix(name));
}

std::string WineDevice(const std::string& unixPath) {
    std::string path = "\\\\?\\unix" + unixPath;
    for (size_t i = 8; i < path.size(); ++i)
        if (path[i] == '/') path[i] = '\\';
    return path;
}

std::string LinuxTool() {
    const std::string build = DIRIR_LINUX_BUILD;
    return build.empty() ? "" : build + "/dirir";
}

// The shell's id goes into .pid and the script's exit status into .status. A script that begins
// with exec replaces the shell: the id stays right, but .status is never written, so Wait gives -1
// and the destructor sends its signal.
LinuxPeer::LinuxPeer(const PeerDir& dir, const std::string& name, const std::string& script)
    : dir_(dir), name_(name) {
    // published NAME: once the link NAME exists, its target goes into NAME.path.
    const std::string body =
        // Off the test's own output at once: ctest waits for every holder of it.
        "exec </dev/null >/dev/null 2>&1\ncd '" + dir.unix + "' || exit 1\necho $$ > " + name +
        ".pid\n" +
        "published() { while [ ! -e \"$1\" ]; do sleep 0.02; done; readlink \"$1\" > \"$1.tmp\";"
        " mv \"$1.tmp\" \"$1.path\"; }\n{\n" +
        script + "\n} >" + name + ".out 2>" + name + ".err </dev/null\necho $? > " + name +
        ".status\n";
    // The temporary stream closes at the end of this statement, so the script is complete before
    // it is spawned; binary mode keeps the line ends as sh needs them.
    std::ofstream(dir.Windows(name + ".sh"), std::ios::binary) << body;
    // Its own process group, so everything it starts ends with it.
    started_ = Spawn("/usr/bin/setsid /bin/sh " + dir.Unix(name + ".sh"));
}

LinuxPeer::~LinuxPeer() {
    if (!started_ || Wait(0) >= 0) return;
    std::string pid;
    const DWORD start = GetTickCount();
    // Spawn returns before the shell has run, so the id may not be in the file yet; give up after
    // 5 seconds.
    while ((pid = ReadText(dir_.Windows(name_ + ".pid"))).empty() && GetTickCount() - start < 5000)
        Sleep(10);
    // The minus before the id addresses the whole process group: "1234\n" becomes kill -TERM --
    // -1234. dir_ is a reference, so the PeerDir must outlive the peer.
    if (!pid.empty()) Spawn("/bin/kill -TERM -- -" + pid.substr(0, pid.find('\n')));
}

std::string LinuxPeer::Device(const std::string& link, int ms) const {
    const DWORD start = GetTickCount();
    for (;;) {
        const std::string text = ReadText(dir_.Windows(link + ".path"));
        if (size_t end = text.find('\n'); end != std::string::npos)
            return WineDevice(text.substr(0, end));
        // The unsigned difference stays right when GetTickCount wraps. The check follows the read,
        // so even ms = 0 looks once.
        if (int32_t(GetTickCount() - start) >= ms) return "";
        Sleep(20);
    }
}

std::string LinuxPeer::FirstLine(int ms) const {
    const DWORD start = GetTickCount();
    for (;;) {
        const std::string text = ReadText(dir_.Windows(name_ + ".out"));
        // Waiting for the newline keeps a half-written line, such as a port number cut short, from
        // being returned.
        if (size_t end = text.find('\n'); end != std::string::npos) return text.substr(0, end);
        if (int32_t(GetTickCount() - start) >= ms) return "";
        Sleep(20);
    }
}

int LinuxPeer::Wait(int ms) {
    const DWORD start = GetTickCount();
    for (;;) {
        const std::string status = ReadText(dir_.Windows(name_ + ".status"));
        // "0\n" gives 0; without the newline the number may be incomplete. A shell status is never
        // negative, so -1 stays free for "not ended".
        if (status.find('\n') != std::string::npos) return std::atoi(status.c_str());
        if (!started_ || int32_t(GetTickCount() - start) >= ms) return -1;
        Sleep(20);
    }
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    const std::string text = ReadText(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The same size and seed give the same bytes, so a test can recompute what it expects. Arithmetic
// wraps at 32 bits, and bits 16 to 23 are taken because the low bits of such a generator repeat
// quickly. Seed 0 starts at x = 1, then 1103527590, whose byte is 0xC6.
std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
    std::vector<uint8_t> out(size);
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t& b : out) {
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 16);
    }
    return out;
}

}  // namespace dirir::test
