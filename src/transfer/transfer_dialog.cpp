// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "transfer/transfer_dialog.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>

#include "DIRir32.h"
#include "common/platform.h"
#include "transfer/transfer_dialog_native.h"
#include "transfer/transfer_table.h"

namespace dirir {
namespace {

constexpr uint32_t kDialogStyle = kWsPopup | kWsCaption | kWsSysMenu | kDsModalFrame | kDsSetFont;
constexpr uint32_t kButtonStyle = kWsChild | kWsVisible | kWsTabStop | kBsPushButton;
constexpr uint32_t kLabelStyle = kWsChild | kWsVisible | kWsGroup | kSsRight;
constexpr uint32_t kValueStyle = kWsChild | kWsVisible | kWsGroup | kSsLeft;

constexpr DialogControlTemplate kReceptionControls[] = {
    {2, ControlClass::kButton, kButtonStyle, u"Aborta", 60, 55, 50, 14},
    {-1, ControlClass::kStatic, kLabelStyle, u"Terminal de Origem:", 23, 15, 70, 10},
    {-1, ControlClass::kStatic, kLabelStyle, u"Blocos Recebidos:", 23, 29, 70, 10},
    {1000, ControlClass::kStatic, kValueStyle, u"Static", 103, 15, 45, 10},
    {1001, ControlClass::kStatic, kValueStyle, u"Static", 103, 29, 45, 10},
};

constexpr DialogControlTemplate kTransmissionControls[] = {
    {2, ControlClass::kButton, kButtonStyle, u"Aborta", 61, 70, 50, 14},
    {-1, ControlClass::kStatic, kLabelStyle, u"Terminal de Destino:", 23, 15, 70, 10},
    {-1, ControlClass::kStatic, kLabelStyle, u"Total de Blocos:", 23, 29, 70, 10},
    {1003, ControlClass::kStatic, kValueStyle, u"Static", 103, 15, 45, 10},
    {1004, ControlClass::kStatic, kValueStyle, u"Static", 103, 29, 45, 10},
    {-1, ControlClass::kStatic, kLabelStyle, u"Blocos Transmitidos:", 24, 43, 70, 10},
    {1002, ControlClass::kStatic, kValueStyle, u"Static", 104, 43, 45, 10},
};

constexpr DialogTemplate kTemplates[] = {
    {kReceptionTemplate, kDialogStyle, 172, 76, u"Recepção de Arquivos/Programa", u"MS Sans Serif",
     8, kDialogLanguage, kReceptionControls, int32_t(std::size(kReceptionControls))},
    {kTransmissionTemplate, kDialogStyle, 172, 90, u"Transmissão de Arquivo/Programa",
     u"MS Sans Serif", 8, kDialogLanguage, kTransmissionControls,
     int32_t(std::size(kTransmissionControls))},
};

constexpr int32_t kMaxItems = 4;
constexpr size_t kTextRoom = 64;

// Drawing the real dialog on every block would cost a fast transfer more
// than its bytes (a redraw takes milliseconds under Wine): the real window is
// redrawn at most this often, with what changed meanwhile. The model and the
// host's handler still see every number as it comes.
constexpr uint32_t kRedrawMs = 50;

struct Item {
    int32_t id;
    char text[kTextRoom];
    uint32_t value;
    bool undrawn;  // changed since the real window last showed it
    bool set;      // has had a number: later ones wait for the redraw
};

}  // namespace

struct TransferDialog {
    const DialogTemplate* templ;
    int32_t port;
    bool live;
    bool visible;
    void* window;      // the real dialog, where the system has one
    bool drawn;        // the real window has been brought up to date once
    uint32_t drawnAt;  // TickCount of that, for the redraw limit
    bool pumped;       // the same for handling the window's messages
    uint32_t pumpedAt;
    char caption[kTextRoom];
    Item items[kMaxItems];
    int32_t itemCount;
};

namespace {

TransferDialog gDialogs[kTransferPorts];

struct HandlerSlot {
    std::mutex mutex;
    QVnetmDialogHandler handler = nullptr;
    void* context = nullptr;
};
HandlerSlot gHandler;

// The templates' texts are Latin-1 characters, which Windows-1252 keeps as is.
void ToWindows1252(const char16_t* text, char (&out)[kTextRoom]) {
    size_t n = 0;
    for (; text[n] && n + 1 < kTextRoom; ++n) out[n] = char(text[n] < 0x100 ? text[n] : '?');
    out[n] = 0;
}

void CopyText(const char* text, char (&out)[kTextRoom]) {
    std::snprintf(out, kTextRoom, "%s", text ? text : "");
}

int32_t Notify(const TransferDialog* dialog, int32_t kind, int32_t control = 0,
               const char* text = nullptr) {
    QVnetmDialogHandler handler;
    void* context;
    {
        std::lock_guard<std::mutex> guard(gHandler.mutex);
        handler = gHandler.handler;
        context = gHandler.context;
    }
    if (!handler) return QVNETM_DIALOG_NO_INPUT;
    const QVnetmDialogEvent event{kind, dialog, dialog->templ->id, dialog->port, control, text};
    return handler(context, &event);
}

Item* FindItem(TransferDialog* dialog, int32_t control) {
    for (int32_t i = 0; i < dialog->itemCount; ++i)
        if (dialog->items[i].id == control) return &dialog->items[i];
    return nullptr;
}

}  // namespace

const DialogTemplate* FindDialogTemplate(int32_t id) {
    for (const DialogTemplate& t : kTemplates)
        if (t.id == id) return &t;
    return nullptr;
}

const char* TransferTitle(TransferKind kind) {
    switch (kind) {
        case kProgToTerminal:
            return "Transmiss\xE3o de Programa";
        case kFileToTerminal:
            return "Transmiss\xE3o de Arquivo";
        case kProgFromTerminal:
            return "Recep\xE7\xE3o de Programa";
        case kFileFromTerminal:
            return "Recep\xE7\xE3o de Arquivo";
    }
    return "";
}

TransferDialog* DialogCreate(int32_t templateId, int32_t port) {
    const DialogTemplate* templ = FindDialogTemplate(templateId);
    if (!templ || port < 0 || port >= kTransferPorts) return nullptr;
    TransferDialog* dialog = &gDialogs[port];
    if (dialog->live) return nullptr;  // one blocking transfer per port
    dialog->templ = templ;
    dialog->port = port;
    dialog->visible = false;
    ToWindows1252(templ->caption, dialog->caption);
    dialog->itemCount = 0;
    for (int32_t i = 0; i < templ->controlCount; ++i) {
        const DialogControlTemplate& c = templ->controls[i];
        if (c.id == -1 || dialog->itemCount == kMaxItems) continue;
        Item& item = dialog->items[dialog->itemCount++];
        item.id = c.id;
        item.undrawn = false;
        item.set = false;
        ToWindows1252(c.text, item.text);
    }
    dialog->window = nullptr;
    dialog->drawn = false;
    dialog->pumped = false;
    dialog->live = true;
    dialog->window = NativeDialogCreate(templateId);
    Notify(dialog, QVNETM_DIALOG_CREATED);
    TransferDialogProc(dialog, kWmInitDialog, 0, 0);
    return dialog;
}

namespace {

// True once per kRedrawMs (and the first time): a step that is due.
bool Due(bool& done, uint32_t& at) {
    const uint32_t now = TickCount();
    if (done && now - at < kRedrawMs) return false;
    done = true;
    at = now;
    return true;
}

// Brings the real window every number that changed since its last redraw,
// when one is due (or at once with force).
void Redraw(TransferDialog* dialog, bool force) {
    if (!dialog->window) return;
    if (!Due(dialog->drawn, dialog->drawnAt) && !force) return;
    for (int32_t i = 0; i < dialog->itemCount; ++i) {
        Item& item = dialog->items[i];
        if (!item.undrawn) continue;
        item.undrawn = false;
        NativeDialogSetNumber(dialog->window, item.id, item.value);
    }
}

}  // namespace

void DialogShow(TransferDialog* dialog) {
    if (!dialog || !dialog->live) return;
    dialog->visible = true;
    Redraw(dialog, true);
    NativeDialogShow(dialog->window);
    Notify(dialog, QVNETM_DIALOG_SHOWN);
}

void DialogSetTitle(TransferDialog* dialog, const char* text) {
    if (!dialog || !dialog->live) return;
    CopyText(text, dialog->caption);
    NativeDialogSetCaption(dialog->window, dialog->caption);
    Notify(dialog, QVNETM_DIALOG_TEXT, QVNETM_DIALOG_CAPTION, dialog->caption);
}

void DialogSetNumber(TransferDialog* dialog, int32_t control, uint32_t value) {
    if (!dialog || !dialog->live) return;
    Item* item = FindItem(dialog, control);
    if (!item) return;
    std::snprintf(item->text, kTextRoom, "%u", value);
    item->value = value;
    item->undrawn = true;
    // A control's first number (the terminal, the total) is shown at once.
    Redraw(dialog, !item->set);
    item->set = true;
    Notify(dialog, QVNETM_DIALOG_TEXT, control, item->text);
}

void DialogPumpMessages(TransferDialog* dialog) {
    if (!dialog || !dialog->live) return;
    Redraw(dialog, false);
    // The window's messages (its paint, the abort button) are handled as
    // often: a press waits at most kRedrawMs.
    if (dialog->window && Due(dialog->pumped, dialog->pumpedAt))
        NativeDialogPumpMessages(dialog->window);
    // Everything the host has waiting, but never an endless stream.
    for (int i = 0; i < 64; ++i) {
        const int32_t input = Notify(dialog, QVNETM_DIALOG_INPUT);
        if (input != QVNETM_DIALOG_PRESS_ABORT && input != QVNETM_DIALOG_PRESS_ESC) return;
        DialogPress(dialog, input);
    }
}

void DialogDestroy(TransferDialog* dialog) {
    if (!dialog || !dialog->live) return;
    Notify(dialog, QVNETM_DIALOG_DESTROYED);
    NativeDialogDestroy(dialog->window);
    dialog->window = nullptr;
    dialog->live = false;
    dialog->visible = false;
}

const char* DialogText(const TransferDialog* dialog, int32_t control) {
    if (!dialog || !dialog->live) return nullptr;
    if (control == QVNETM_DIALOG_CAPTION) return dialog->caption;
    for (int32_t i = 0; i < dialog->itemCount; ++i)
        if (dialog->items[i].id == control) return dialog->items[i].text;
    return nullptr;
}

bool DialogVisible(const TransferDialog* dialog) {
    return dialog && dialog->live && dialog->visible;
}

void* DialogWindow(const TransferDialog* dialog) {
    return dialog && dialog->live ? dialog->window : nullptr;
}

TransferDialog* DialogWithWindow(const void* window) {
    if (!window) return nullptr;
    for (TransferDialog& d : gDialogs)
        if (d.live && d.window == window) return &d;
    return nullptr;
}

int32_t DialogTemplateId(const TransferDialog* dialog) {
    return dialog && dialog->live ? dialog->templ->id : 0;
}

void DialogPress(TransferDialog* dialog, int32_t input) {
    if (!dialog || !dialog->live) return;
    // A click on the button is WM_COMMAND (BN_CLICKED, id 2); the dialog
    // manager turns Esc into WM_COMMAND with IDCANCEL, which is also 2.
    if (input == QVNETM_DIALOG_PRESS_ABORT)
        TransferDialogProc(dialog, kWmCommand, (uintptr_t(kBnClicked) << 16) | kAbortButtonId, 0);
    else if (input == QVNETM_DIALOG_PRESS_ESC)
        TransferDialogProc(dialog, kWmCommand, kAbortButtonId, 0);
}

intptr_t TransferDialogProc(TransferDialog* dialog, uint32_t message, uintptr_t wParam, intptr_t) {
    if (message == kWmInitDialog) return 1;
    if (message == kWmCommand && wParam == kAbortButtonId) {
        if (NetmTransfer* t = TransferWithDialog(dialog)) t->abortRequest.store(1);
        return 1;
    }
    return 0;
}

}  // namespace dirir

extern "C" DIRIR_FN(QVnetmSetDialogHandler)(QVnetmDialogHandler handler, void* context) noexcept {
    std::lock_guard<std::mutex> guard(dirir::gHandler.mutex);
    dirir::gHandler.handler = handler;
    dirir::gHandler.context = context;
    return 0;
}
