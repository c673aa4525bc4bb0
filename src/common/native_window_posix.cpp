// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "common/native_window.h"
#include "common/window_placement.h"

namespace dirir {
namespace {

// No windows: no rectangle is known, so nothing is ever moved.
class NoWindows final : public WindowSystem {
  public:
    int32_t ScreenWidth() override { return 0; }
    int32_t ScreenHeight() override { return 0; }
    bool GetRect(WindowHandle, WindowRect&) override { return false; }
    WindowHandle GetParent(WindowHandle) override { return nullptr; }
    bool Move(WindowHandle, int32_t, int32_t, int32_t, int32_t, bool) override { return false; }
};

}  // namespace

WindowSystem& NativeWindowSystem() {
    static NoWindows system;
    return system;
}

void NativeEnableWindow(void*, bool) {}

}  // namespace dirir
