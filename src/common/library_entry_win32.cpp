// The DLL's entry procedure. The system calls it for every attach and detach
// with the module's instance handle; only the process attach does work, and
// that work stays small (it runs under the loader lock: no threads, no waits).
#include <windows.h>

#include "common/library_entry.h"

namespace dirir {
namespace {
constinit void* moduleInstance = nullptr;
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
