// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The library as a whole: the work done once when it is loaded into a
// process, and the module instance handle the transfer dialogs are made from.
#pragma once

namespace dirir {

// The module instance handle stored by the entry procedure (on POSIX an
// address inside the loaded library; it identifies the module, nothing more).
// Defined beside the entry procedure: library_entry_posix.cpp / _win32.cpp.
void* LibraryInstance();

// The process-attach work: tick slots emptied. Run by the entry procedure;
// running it again changes nothing. (The XMODEM records start with their
// defaults from their own initialisers.)
void LibraryProcessAttach();

}  // namespace dirir
