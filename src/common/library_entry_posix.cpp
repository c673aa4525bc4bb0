// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The entry procedure on POSIX, where a shared library has no entry point.
// The instance handle lives here, so whatever asks for it also links the
// constructor in.
#include "common/library_entry.h"

namespace dirir {

namespace {

constinit void* moduleInstance = nullptr;
constinit const char moduleMark = 0;

// Stands in for the system's entry procedure: runs once when the shared
// library is loaded, before the host can reach any export.
__attribute__((constructor)) void LibraryEntry() {
    moduleInstance = const_cast<char*>(&moduleMark);
    LibraryProcessAttach();
}

}  // namespace

void* LibraryInstance() {
    return moduleInstance;
}

}  // namespace dirir
