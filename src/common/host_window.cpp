// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "common/host_window.h"

#include <atomic>

#include "common/native_window.h"

namespace dirir {

namespace {
std::atomic<WindowEnableHandler> gHandler{nullptr};
}  // namespace

void SetWindowEnableHandler(WindowEnableHandler handler) {
    gHandler = handler;
}

void EnableHostWindow(void* window, bool enable) {
    if (!window) return;
    if (WindowEnableHandler handler = gHandler.load())
        handler(window, enable);
    else
        NativeEnableWindow(window, enable);
}

}  // namespace dirir
