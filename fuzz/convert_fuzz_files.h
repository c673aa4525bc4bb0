// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Scratch files for the converter fuzz targets: one folder per process,
// the same few paths for every input, removed at exit.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "DIRir32.h"

namespace dirir::fuzz {

// A plain array: it must outlive the exit handler that empties the folder.
inline char scratchDir[40];

inline void RemoveScratch() {
    for (const char* name : {"in", "out", "back", "again"})
        std::remove((std::string(scratchDir) + "/" + name).c_str());
    rmdir(scratchDir);
}

inline const char* ScratchDir() {
    if (scratchDir[0] == '\0') {
        // memory-backed where there is one: a disk flushes every truncated file
        std::strcpy(scratchDir, "/dev/shm/dirir-fuzz-XXXXXX");
        if (mkdtemp(scratchDir) == nullptr) {
            std::strcpy(scratchDir, "/tmp/dirir-fuzz-XXXXXX");
            if (mkdtemp(scratchDir) == nullptr) std::abort();
        }
        std::atexit(RemoveScratch);
    }
    return scratchDir;
}

inline std::string Scratch(const char* name) {
    return std::string(ScratchDir()) + "/" + name;
}

inline void WriteScratch(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

// A layout from the input's first bytes: a count, then (type, size) pairs.
// Types are mostly the known ones so the converters get past the checks.
inline size_t TakeLayout(const uint8_t* data, size_t size, FieldLayout* layout) {
    std::memset(layout, 0, sizeof *layout);
    if (size == 0) return 0;
    const unsigned count = data[0] % 12;
    size_t used = 1;
    static const unsigned char kTypes[] = {
        FQV_FIELD_INTEGER, FQV_FIELD_NUMBER, FQV_FIELD_TEXT, FQV_FIELD_TEXT, 'N', 'C', 3, 0};
    for (unsigned i = 0; i < count && used + 2 <= size; ++i, used += 2) {
        layout->entries[i].type = kTypes[data[used] % sizeof kTypes];
        layout->entries[i].width = data[used + 1];
        layout->entries[i].decimals = data[used] >> 4;
        layout->count = static_cast<unsigned char>(i + 1);
    }
    if (count > 10 && layout->count == 10) layout->count = static_cast<unsigned char>(count);
    return used;
}

// A data file written by a reader must be one the writers accept.
inline void CheckDataFile(const std::string& path) {
    if (FQVBasicConvToAsc(path.c_str(), Scratch("again").c_str(), 0) == FQV_CONV_ERR_FORMAT)
        __builtin_trap();
}

}  // namespace dirir::fuzz
