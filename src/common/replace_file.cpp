// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "common/replace_file.h"

#include <atomic>
#include <cstring>
#include <new>

#include "common/platform_files.h"

namespace dirir {
namespace {

// Temporaries being written, for RemoveTemporaryFiles. A file that finds no
// free entry is still written safely; only an interrupt would leave it.
constexpr int kRegistrySize = 64;
// An entry holds the temporary name of one open ReplacementFile, and null marks it free; the names
// belong to those objects, not to the table.
std::atomic<const char*> gRegistry[kRegistrySize];
std::atomic<uint32_t> gCounter{0};

// Claims the first free entry with a compare-exchange, so two threads registering at once cannot
// take the same one; -1 means the table is full.
int Register(const char* name) {
    for (int i = 0; i < kRegistrySize; ++i) {
        const char* empty = nullptr;
        if (gRegistry[i].compare_exchange_strong(empty, name)) return i;
    }
    return -1;
}

// Length of the directory part of path, separator included (0: none).
std::size_t DirectoryLength(const char* path, std::size_t length) {
    while (length > 0 && !IsPathSeparator(path[length - 1])) --length;
    return length;
}

}  // namespace

bool TextFits(const char* text, std::size_t limit) {
    return text != nullptr && strnlen(text, limit + 1) <= limit;
}

bool FileNameFits(const char* name) {
    return TextFits(name, kMaxFileName) && *name != '\0';
}

bool ReplacementFile::Create(const char* path) {
    Discard();
    if (!FileNameFits(path)) return false;
    char resolved[kMaxFileName + 1];
    // With a link resolved, the later rename lands on the file it leads to and the link stays.
    const char* target = ResolveLink(path, resolved, sizeof resolved) ? resolved : path;
    switch (KindOfPath(target)) {
        case PathKind::Directory:
            return false;
        case PathKind::Other:
            // A device or a pipe: there is nothing to put in its place.
            stream_ = std::fopen(target, "wb");
            return stream_ != nullptr;
        case PathKind::Missing:
        case PathKind::Regular:
            break;
    }
    const std::size_t length = std::strlen(target);
    const std::size_t directory = DirectoryLength(target, length);
    const std::size_t base = length - directory;
    // ".<name>.<pid>-<n>.tmp"; a long name leaves its own name out.
    constexpr std::size_t kLongestBase = 128;
    // Two dots, a dash and ".tmp" around two 32-bit numbers of at most 10 digits: 27 characters.
    // For "dir/name" the temporary takes 4 + 4 + 27 = 35.
    constexpr std::size_t kDecoration = 1 + 1 + 10 + 1 + 10 + 4;
    const std::size_t temporaryLength = directory + (base <= kLongestBase ? base : 5) + kDecoration;
    // Both names share one block, so freeing temporary_ frees destination_ too; the latter starts
    // just past the room for the longest temporary.
    char* names = new (std::nothrow) char[temporaryLength + 1 + length + 1];
    if (!names) return false;
    char* destination = names + temporaryLength + 1;
    std::memcpy(destination, target, length + 1);
    const bool existing = KindOfPath(target) == PathKind::Regular;
    const uint32_t pid = CurrentProcessId();
    // Each attempt draws a fresh counter value, so a clash with a leftover file moves on to
    // another name, at most 100 times.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::snprintf(names, temporaryLength + 1, "%.*s.%.*s.%u-%u.tmp", int(directory), target,
                      int(base <= kLongestBase ? base : 5),
                      base <= kLongestBase ? target + directory : "dirir", unsigned(pid),
                      unsigned(gCounter.fetch_add(1)));
        if (std::strlen(names) > kMaxFileName) break;
        bool taken = false;
        std::FILE* file = CreateNewFile(names, existing ? target : nullptr, &taken);
        if (file) {
            stream_ = file;
            temporary_ = names;
            destination_ = destination;
            slot_ = Register(names);
            return true;
        }
        if (!taken) break;  // not a name clash: another name fares no better
    }
    delete[] names;
    return false;
}

bool ReplacementFile::Commit() {
    if (!stream_) return false;
    bool kept = temporary_ == nullptr || SyncFile(stream_);
    // fclose stands left of the && so that the stream is closed even when the sync failed.
    kept = std::fclose(stream_) == 0 && kept;
    // Cleared so that the Discard below neither closes again nor removes anything; it only gives
    // back the entry and the names.
    stream_ = nullptr;
    if (temporary_) {
        kept = kept && ReplacePath(temporary_, destination_);
        if (!kept) RemovePath(temporary_);
    }
    Discard();
    return kept;
}

void ReplacementFile::Discard() {
    if (stream_) {
        std::fclose(stream_);
        stream_ = nullptr;
        if (temporary_) RemovePath(temporary_);
    }
    // The entry goes before the block it points to is freed, or RemoveTemporaryFiles could read a
    // dangling name.
    if (slot_ >= 0) gRegistry[slot_].store(nullptr);
    slot_ = -1;
    delete[] temporary_;
    temporary_ = nullptr;
    destination_ = nullptr;
}

void RemoveTemporaryFiles() {
    for (std::atomic<const char*>& entry : gRegistry)
        if (const char* name = entry.load()) RemovePath(name);
}

}  // namespace dirir
