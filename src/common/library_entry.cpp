#include "common/library_entry.h"

#include "common/tick_timer.h"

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

void* LibraryInstance() { return moduleInstance; }

void LibraryProcessAttach() {
    TickReset();
    XModemTxSetAllDefaults();
    XModemRxSetAllDefaults();
}

}  // namespace dirir
