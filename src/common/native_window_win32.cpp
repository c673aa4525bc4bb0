// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include <windows.h>

#include "common/native_window.h"
#include "common/window_placement.h"

namespace dirir {
namespace {

// Holds no state of its own: each call goes straight to the system.
class Win32Windows final : public WindowSystem {
  public:
    // Pixels of the primary monitor alone, not the whole desktop.
    int32_t ScreenWidth() override { return GetSystemMetrics(SM_CXSCREEN); }
    int32_t ScreenHeight() override { return GetSystemMetrics(SM_CYSCREEN); }
    bool GetRect(WindowHandle window, WindowRect& rect) override {
        RECT r;
        // A null or already destroyed window gives false, and rect keeps its old contents.
        if (!window || !GetWindowRect(HWND(window), &r)) return false;
        rect = WindowRect{int32_t(r.left), int32_t(r.top), int32_t(r.right), int32_t(r.bottom)};
        return true;
    }
    // The leading :: picks the system function; without it the name would find this member.
    WindowHandle GetParent(WindowHandle window) override { return ::GetParent(HWND(window)); }
    bool Move(WindowHandle window, int32_t x, int32_t y, int32_t w, int32_t h,
              bool repaint) override {
        return MoveWindow(HWND(window), x, y, w, h, repaint ? TRUE : FALSE) != 0;
    }
};

}  // namespace

WindowSystem& NativeWindowSystem() {
    // Built on the first call and shared by all callers.
    static Win32Windows system;
    return system;
}

void NativeEnableWindow(void* window, bool enable) {
    // A null window is skipped.
    if (window) EnableWindow(HWND(window), enable ? TRUE : FALSE);
}

}  // namespace dirir
