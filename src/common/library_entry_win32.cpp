// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The DLL's entry procedure. The system calls it for every attach and detach
// with the module's instance handle; only the process attach does work, and
// that work stays small (it runs under the loader lock: no threads, no waits).
#include <windows.h>

#include "common/library_entry.h"

namespace dirir {
namespace {
constinit void* moduleInstance = nullptr;

// Linked statically into a program (the test programs do), the library has
// no entry procedure of its own: the program's start-up does the same work.
// Inside the DLL this finds the DLL, not the program, and leaves it to DllMain.
__attribute__((constructor)) void StaticLibraryEntry() {
    HMODULE self = nullptr;
    if (!GetModuleHandleExA(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCSTR>(&moduleInstance), &self))
        return;
    if (self != GetModuleHandleA(nullptr)) return;
    moduleInstance = self;
    LibraryProcessAttach();
}
}  // namespace

void* LibraryInstance() {
    return moduleInstance;
}
}  // namespace dirir

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    dirir::moduleInstance = instance;
    if (reason == DLL_PROCESS_ATTACH) dirir::LibraryProcessAttach();
    // Nothing is closed at detach: ports, workers and the beat are the host's
    // to close before it unloads the library.
    return TRUE;
}
