// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The two progress dialogs of the blocking transfers, as a portable model:
// the templates (101 reception, 102 transmission), the live dialog with the
// text each control shows, and TransferDialogProc, whose abort button (id 2)
// and Esc key set the abort request of the transfer whose dialog it is.
//
// On Windows the model also makes the real dialog from the same templates in
// the library's resources (transfer_dialog_native.h) and passes every change
// on to it. On any system a host may install a handler
// (QVnetmSetDialogHandler) that is told what the dialog shows and that gives
// it the user's input, beside the real dialog where there is one; without
// either the dialog exists only as this model and the transfer runs all the
// same.
#pragma once

#include <cstdint>

#include "transfer/transfer_command.h"

namespace dirir {

// The Windows values, so the model and the resource script agree.
constexpr uint32_t kWmInitDialog = 0x0110;
constexpr uint32_t kWmCommand = 0x0111;
constexpr uintptr_t kAbortButtonId = 2;  // IDCANCEL: the button, and what Esc gives
constexpr uint32_t kBnClicked = 0;

constexpr uint32_t kWsPopup = 0x80000000u;
constexpr uint32_t kWsChild = 0x40000000u;
constexpr uint32_t kWsVisible = 0x10000000u;
constexpr uint32_t kWsCaption = 0x00C00000u;
constexpr uint32_t kWsSysMenu = 0x00080000u;
constexpr uint32_t kWsGroup = 0x00020000u;
constexpr uint32_t kWsTabStop = 0x00010000u;
constexpr uint32_t kDsModalFrame = 0x80u;
constexpr uint32_t kDsSetFont = 0x40u;
constexpr uint32_t kSsLeft = 0x0u;
constexpr uint32_t kSsRight = 0x2u;
constexpr uint32_t kBsPushButton = 0x0u;

constexpr int32_t kReceptionTemplate = 101;
constexpr int32_t kTransmissionTemplate = 102;
constexpr uint16_t kDialogLanguage = 1033;

enum class ControlClass { kButton, kStatic };

struct DialogControlTemplate {
    int32_t id;  // -1 for labels, never addressed
    ControlClass cls;
    uint32_t style;
    const char16_t* text;
    int16_t x, y, cx, cy;
};

struct DialogTemplate {
    int32_t id;
    uint32_t style;
    int16_t cx, cy;
    const char16_t* caption;
    const char16_t* font;
    int16_t pointSize;
    uint16_t language;
    const DialogControlTemplate* controls;
    int32_t controlCount;
};

// Template 101 or 102; nullptr for any other id.
const DialogTemplate* FindDialogTemplate(int32_t id);

// Run-time caption of a transfer's dialog, Windows-1252 text.
const char* TransferTitle(TransferKind kind);

// A live dialog. One per port at most: only a blocking transfer has one.
struct TransferDialog;

// CreateDialogParam with TransferDialogProc: the dialog receives
// WM_INITDIALOG and is hidden until shown. A system that gives no real
// dialog (Windows without a desktop) leaves the model alone. nullptr for an unknown template or
// a port outside 0..383.
TransferDialog* DialogCreate(int32_t templateId, int32_t port);
void DialogShow(TransferDialog* dialog);
// SetWindowTextA on the dialog: the caption.
void DialogSetTitle(TransferDialog* dialog, const char* text);
// SetDlgItemInt, unsigned.
void DialogSetNumber(TransferDialog* dialog, int32_t control, uint32_t value);
// The blocking loop's "handle every pending window message": asks the host's
// handler for input and hands it to the dialog as the dialog manager would.
void DialogPumpMessages(TransferDialog* dialog);
void DialogDestroy(TransferDialog* dialog);

// What the dialog shows: control 0 is the caption; nullptr for an unknown id.
const char* DialogText(const TransferDialog* dialog, int32_t control);
// The real dialog's window, or nullptr (POSIX, or none could be made).
void* DialogWindow(const TransferDialog* dialog);
// The live dialog whose real window is window, or nullptr.
TransferDialog* DialogWithWindow(const void* window);
bool DialogVisible(const TransferDialog* dialog);
int32_t DialogTemplateId(const TransferDialog* dialog);
// Input from the user: QVNETM_DIALOG_PRESS_ABORT or QVNETM_DIALOG_PRESS_ESC.
void DialogPress(TransferDialog* dialog, int32_t input);

// The dialog procedure of both dialogs: TRUE (1) or FALSE (0).
intptr_t TransferDialogProc(TransferDialog* dialog, uint32_t message, uintptr_t wParam,
                            intptr_t lParam);

}  // namespace dirir
