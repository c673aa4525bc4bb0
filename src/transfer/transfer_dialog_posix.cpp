// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "transfer/transfer_dialog_native.h"

namespace dirir {

// No dialogs here: the model and the host's handler are the whole dialog.
void* NativeDialogCreate(int32_t) {
    return nullptr;
}
void NativeDialogShow(void*) {}
void NativeDialogSetCaption(void*, const char*) {}
void NativeDialogSetNumber(void*, int32_t, uint32_t) {}
void NativeDialogPumpMessages(void*) {}
void NativeDialogDestroy(void*) {}

}  // namespace dirir
