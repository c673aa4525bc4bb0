// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// A destination file that is written beside itself and put in place only
// once complete: receptions and conversions that fail or are aborted leave
// an existing file as it was.
//
//   Create("dir/name")  ->  dir/.name.<pid>-<n>.tmp, opened for writing
//   Commit()            ->  flushed to the device, closed, renamed over dir/name
//   Discard()           ->  closed and removed; dir/name untouched
//
// A destination that is not a regular file (a device such as /dev/null, a
// pipe) cannot be replaced: it is written in place, as before.
#pragma once

#include <cstddef>
#include <cstdio>

namespace dirir {

class ReplacementFile {
  public:
    constexpr ReplacementFile() = default;

    // False when no file can be written at path (a directory, a missing
    // directory, no permission, a name longer than kMaxFileName).
    bool Create(const char* path);
    std::FILE* Stream() const { return stream_; }
    bool IsOpen() const { return stream_ != nullptr; }
    // True when the new contents are in place; false (temporary removed,
    // destination untouched) when they could not be flushed, closed or renamed.
    bool Commit();
    // Closes and removes what was written; nothing once closed.
    void Discard();

  private:
    std::FILE* stream_ = nullptr;
    char* temporary_ = nullptr;    // null when written in place
    char* destination_ = nullptr;  // both in one block: "temporary\0destination\0"
    int slot_ = -1;                // in the registry of RemoveTemporaryFiles
};

// The first `limit` + 1 characters at most are read: true when text ends
// within `limit` characters. A null text does not fit.
bool TextFits(const char* text, std::size_t limit);
// A file name a call can use: not null, not empty, within kMaxFileName.
bool FileNameFits(const char* name);

// Removes every temporary still being written. For a tool's interrupt
// handler: it only reads the registry and removes files (async-signal-safe
// on POSIX).
void RemoveTemporaryFiles();

}  // namespace dirir
