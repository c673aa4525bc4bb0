// The library as a whole: the work done once when it is loaded into a
// process, and the module instance handle the transfer dialogs are made from.
#pragma once

namespace dirir {

// The module instance handle stored by the entry procedure (on POSIX an
// address inside the loaded library; it identifies the module, nothing more).
// Defined beside the entry procedure: library_entry_posix.cpp / _win32.cpp.
void* LibraryInstance();

// The process-attach work: tick slots emptied, then the XMODEM sender's and
// receiver's defaults. Run by the entry procedure; running it again only
// repeats the same settings.
void LibraryProcessAttach();

// Set the defaults of every XMODEM sender and receiver record (defined with
// the XMODEM tables; the entry procedure calls them, sender first).
void XModemTxSetAllDefaults();
void XModemRxSetAllDefaults();

}  // namespace dirir
