// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include <windows.h>

#include "common/library_entry.h"
#include "transfer/transfer_dialog.h"
#include "transfer/transfer_dialog_native.h"

namespace dirir {
namespace {

// The model answers for both dialogs; WM_INITDIALOG comes before the window
// is known to the model, and TransferDialogProc answers it without one.
INT_PTR CALLBACK NativeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return TransferDialogProc(DialogWithWindow(window), message, wParam, lParam);
}

}  // namespace

void* NativeDialogCreate(int32_t templateId) {
    return CreateDialogParamA(HINSTANCE(LibraryInstance()), MAKEINTRESOURCEA(templateId), nullptr,
                              NativeProc, 0);
}

void NativeDialogShow(void* window) {
    if (window) ShowWindow(HWND(window), SW_SHOW);
}

void NativeDialogSetCaption(void* window, const char* text) {
    if (window) SetWindowTextA(HWND(window), text);
}

void NativeDialogSetNumber(void* window, int32_t control, uint32_t value) {
    if (window) SetDlgItemInt(HWND(window), control, value, FALSE);
}

// The only message loop the library runs, and only while a blocking transfer
// has its dialog: timed work has the library's own tick thread, on Windows
// too (tick_timer.h), so a host needs no loop for it.
void NativeDialogPumpMessages(void* window) {
    if (!window) return;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // The host's loop must still see it once the transfer is over.
            PostQuitMessage(int(msg.wParam));
            return;
        }
        if (IsDialogMessageA(HWND(window), &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

void NativeDialogDestroy(void* window) {
    if (window) DestroyWindow(HWND(window));
}

}  // namespace dirir
