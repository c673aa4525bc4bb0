// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The real progress dialog behind the portable model: on Windows the dialog
// made from the library's resources (transfer_dialog_win32.cpp); on POSIX
// there is none (transfer_dialog_posix.cpp: create gives nullptr, the rest
// does nothing). Every call takes a null window and then does nothing.
#pragma once

#include <cstdint>

namespace dirir {

// CreateDialogParamA with the library's instance handle, no parent and a
// procedure that hands every message to TransferDialogProc; hidden until
// shown. nullptr when the system has no dialog to give.
void* NativeDialogCreate(int32_t templateId);
void NativeDialogShow(void* window);
void NativeDialogSetCaption(void* window, const char* text);
void NativeDialogSetNumber(void* window, int32_t control, uint32_t value);
// Every window message waiting for the calling thread: the dialog's own go
// through IsDialogMessageA (so Esc becomes the abort command), the rest are
// translated and dispatched, so the host's other windows stay alive.
void NativeDialogPumpMessages(void* window);
void NativeDialogDestroy(void* window);

}  // namespace dirir
