// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "tool_files.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "speak.h"

namespace dirir::tool {
namespace {

// Reads sources whole, makes temporary copies for piped input and for output bound for stdout, and
// lets Ctrl-C remove those copies. StageFile picks the name to work on; TemporaryCopy creates the
// file and records its name in one of the two gPartial slots, and RemoveTemporaryCopy deletes it
// and frees the slot. The signal handler reads the same slots, so both functions change them only
// while HoldInterrupts blocks SIGINT and SIGTERM. Reasons for failure travel back in the error
// strings.
bool ReadStream(std::FILE* f, std::string& bytes, std::string& error) {
    bytes.clear();
    char chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, n);
    if (std::ferror(f) == 0) return true;
    error = std::strerror(errno);
    return false;
}

// The tool's own temporaries (a checked or piped source, a destination
// bound for stdout), removed on Ctrl-C.
char gPartial[2][4096];
// Formatted before the handler is installed, since a signal handler may not call snprintf; a very
// long destination name is cut to fit.
char gInterruptNote[4200];

// Keeps to calls a signal handler may make. _exit runs no destructors, so StagedFiles gets no turn
// and the files must be removed here.
extern "C" void OnConversionInterrupt(int) {
    for (const char* name : gPartial)
        if (name[0] != '\0') unlink(name);
    const ssize_t ignored = write(STDERR_FILENO, gInterruptNote, strlen(gInterruptNote));
    (void)ignored;
    _exit(kExitFailure);
}

}  // namespace

// The old mask is kept so that holds can nest: an inner one puts back a mask in which both signals
// are still blocked.
HoldInterrupts::HoldInterrupts() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigprocmask(SIG_BLOCK, &set, &saved_);
}

// A signal that came during the hold and was not taken is delivered here, to whatever handler is
// set by then.
HoldInterrupts::~HoldInterrupts() {
    sigprocmask(SIG_SETMASK, &saved_, nullptr);
}

// Must be called while the signals are blocked: sigpending does not report one that was already
// delivered.
bool HoldInterrupts::TakeInterrupt() {
    sigset_t pending;
    sigpending(&pending);
    const bool came = sigismember(&pending, SIGINT) == 1 || sigismember(&pending, SIGTERM) == 1;
    if (came) {
        // Ignoring a pending signal drops it.
        struct sigaction previous {};
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        for (int s : {SIGINT, SIGTERM}) {
            sigaction(s, &ignore, &previous);
            sigaction(s, &previous, nullptr);
        }
    }
    return came;
}

bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& error) {
    if (path == "-") return ReadStream(stdin, bytes, error);
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        error = std::strerror(EISDIR);
        return false;
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    const bool read = ReadStream(f, bytes, error);
    std::fclose(f);
    return read;
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return path != "-" && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsStandardOutput(const std::string& path) {
    if (path == "-") return true;
    struct stat named {
    }, out{};
    // Device and inode together identify a file under any name, so out.txt matches when the shell
    // has redirected stdout to out.txt.
    return stat(path.c_str(), &named) == 0 && fstat(STDOUT_FILENO, &out) == 0 &&
           named.st_dev == out.st_dev && named.st_ino == out.st_ino;
}

bool CopyToStandardOutput(const std::string& path, std::string& error) {
    std::string bytes;
    if (!ReadWholeFile(path, bytes, error)) return false;
    std::fflush(stdout);
    // The flush brings out a failure such as a full disk here, while it can still be reported.
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() ||
        std::fflush(stdout) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

bool FolderTakesFiles(const std::string& path, std::string& error) {
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // A bare name such as "out.dbf" has no parent part and lies in the current folder.
    if (folder.empty()) folder = ".";
    if (access(folder.c_str(), W_OK) == 0) return true;
    error = std::strerror(errno);
    return false;
}

void CatchConversionInterrupt(const std::string& destination) {
    std::snprintf(gInterruptNote, sizeof gInterruptNote,
                  "\ndirir: interrupted: %s was not written\n", destination.c_str());
    signal(SIGINT, OnConversionInterrupt);
    signal(SIGTERM, OnConversionInterrupt);
}

void ReleaseConversionInterrupt() {
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
}

std::string TemporaryCopy(const std::string& bytes, std::string& error) {
    // A third live copy would overwrite the second slot, and Ctrl-C would then miss the second
    // file.
    char* slot = gPartial[0][0] == '\0' ? gPartial[0] : gPartial[1];
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    if (ec) folder = "/tmp";
    std::string name = (folder / "dirir-convert-XXXXXX").string();
    int fd;
    {
        // The handler never sees a file without its name or half a name.
        HoldInterrupts hold;
        // mkstemp replaces the X's inside name, so the slot can only be filled afterwards.
        fd = mkstemp(name.data());
        if (fd >= 0) std::snprintf(slot, sizeof gPartial[0], "%s", name.c_str());
    }
    if (fd < 0) {
        error = std::strerror(errno);
        return "";
    }
    // Empty bytes pass as well, 0 written of 0, which StageFile relies on for its output file.
    const bool written =
        write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    close(fd);
    if (!written) {
        error = "the temporary copy could not be written";
        RemoveTemporaryCopy(name);
        return "";
    }
    return name;
}

std::string StageFile(const std::string& named, bool send, StagedFiles& staged,
                      std::string& error) {
    if (send && named == "-") {
        std::string bytes;
        if (!ReadWholeFile("-", bytes, error)) return "";
        // On failure the stored name is "", which RemoveTemporaryCopy skips.
        return staged.source = TemporaryCopy(bytes, error);
    }
    if (!send && IsStandardOutput(named)) {
        StatusToStderr();
        return staged.output = TemporaryCopy("", error);
    }
    return named;
}

std::string ShownName(const std::string& named, bool send) {
    return named != "-" ? named : send ? "standard input" : "standard output";
}

void RemoveTemporaryCopy(const std::string& name) {
    if (name.empty()) return;
    HoldInterrupts hold;
    unlink(name.c_str());
    for (char* slot : gPartial)
        if (name == slot) slot[0] = '\0';
}

}  // namespace dirir::tool
