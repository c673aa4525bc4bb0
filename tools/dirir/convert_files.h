// The files around a conversion: the source read whole, the tool's own
// temporary copy of a checked source, and Ctrl-C, which removes that copy at
// once but waits while the library writes (the library then either puts the
// whole destination in place or leaves the old one as it was).
#pragma once

#include <signal.h>

#include <string>

namespace dirir::tool {

// The whole file; false with the system's reason (a folder is refused).
bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& error);

// The library writes the destination beside itself and puts it in place only
// when whole: its folder must take new files.
bool FolderTakesFiles(const std::string& path, std::string& error);

// From here on Ctrl-C removes the tool's temporary copy, says that
// destination was not written and ends the tool (exit 1).
void CatchConversionInterrupt(const std::string& destination);
// Back to the default Ctrl-C.
void ReleaseConversionInterrupt();

// bytes in a new temporary file of the tool's, removed on Ctrl-C; its name,
// or "" with the reason.
std::string TemporaryCopy(const std::string& bytes, std::string& error);
// Removes the copy and forgets it.
void RemoveTemporaryCopy(const std::string& name);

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
