// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The files around a conversion or a transfer: a source read whole, "-" for
// standard input and output, the tool's own temporary copies (of a checked or
// piped source, of a destination bound for stdout), and Ctrl-C, which removes
// those at once but waits while the library writes (the library then either
// puts the whole destination in place or leaves the old one as it was).
#pragma once

#include <signal.h>

#include <string>

namespace dirir::tool {

// The whole file ("-": standard input); false with the system's reason (a
// folder is refused).
bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& error);

// A file the library can read again and replace: not "-", a pipe or a device.
bool IsRegularFile(const std::string& path);
// "-", or a name of the file standard output goes to (/dev/stdout, ...).
bool IsStandardOutput(const std::string& path);
// The file's bytes onto standard output.
bool CopyToStandardOutput(const std::string& path, std::string& error);

// The library writes the destination beside itself and puts it in place only
// when whole: its folder must take new files.
bool FolderTakesFiles(const std::string& path, std::string& error);

// From here on Ctrl-C removes the tool's temporary copy, says that
// destination was not written and ends the tool (exit 1).
void CatchConversionInterrupt(const std::string& destination);
// Back to the default Ctrl-C.
void ReleaseConversionInterrupt();

// bytes in a new temporary file of the tool's (at most two at a time),
// removed on Ctrl-C; its name, or "" with the reason.
std::string TemporaryCopy(const std::string& bytes, std::string& error);
// Removes the copy and forgets it.
void RemoveTemporaryCopy(const std::string& name);

// The tool's temporaries of one command, removed whatever way it ends.
struct StagedFiles {
    std::string source;  // a copy the library reads
    std::string output;  // what the library writes, bound for stdout
    StagedFiles() = default;
    StagedFiles(const StagedFiles&) = delete;
    StagedFiles& operator=(const StagedFiles&) = delete;
    ~StagedFiles() {
        RemoveTemporaryCopy(source);
        RemoveTemporaryCopy(output);
    }
};

// The file the library reads (send) or writes for the name the user gave:
// the name itself, a copy of standard input for "-", or a temporary whose
// bytes go to standard output (staged.output; status lines then go to
// stderr). "" with the reason when a copy cannot be made.
std::string StageFile(const std::string& named, bool send, StagedFiles& staged, std::string& error);
// "-" as the user reads it.
std::string ShownName(const std::string& named, bool send);

// Ctrl-C held back for the life of the object.
class HoldInterrupts {
  public:
    HoldInterrupts();
    ~HoldInterrupts();
    HoldInterrupts(const HoldInterrupts&) = delete;
    HoldInterrupts& operator=(const HoldInterrupts&) = delete;
    // True when Ctrl-C (or SIGTERM) came while held; the signal is then
    // dropped, so the caller finishes and says so itself.
    bool TakeInterrupt();

  private:
    sigset_t saved_;
};

}  // namespace dirir::tool
