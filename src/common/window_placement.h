// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Placing a dialog in the middle of its parent, or of the screen when it has
// none. The placement itself is a pure function; CenterWindow reaches the
// window system through a small interface, so the Windows build maps it onto
// the real calls and tests can stand in a screen of their own.
#pragma once

#include <cstdint>

namespace dirir {

using WindowHandle = void*;

struct WindowRect {
    int32_t left, top, right, bottom;
};

struct WindowPoint {
    int32_t x, y;
};

// Top-left corner for a window of size w x h on a sw x sh screen, centred on
// parent when there is one (pulled back onto the screen's right and bottom
// edges), else on the screen; never negative.
WindowPoint CenteredPosition(int32_t sw, int32_t sh, int32_t w, int32_t h,
                             const WindowRect* parent);

class WindowSystem {
  public:
    virtual ~WindowSystem() = default;
    virtual int32_t ScreenWidth() = 0;
    virtual int32_t ScreenHeight() = 0;
    virtual bool GetRect(WindowHandle window, WindowRect& rect) = 0;
    virtual WindowHandle GetParent(WindowHandle window) = 0;
    virtual bool Move(WindowHandle window, int32_t x, int32_t y, int32_t w, int32_t h,
                      bool repaint) = 0;
};

// The window system CenterWindow uses: by default the native one (the real
// calls on Windows; on POSIX none, so CenterWindow does nothing).
WindowSystem& CurrentWindowSystem();
// The system's own: GetSystemMetrics, GetWindowRect, GetParent and MoveWindow
// on Windows; on POSIX a system without windows, so CenterWindow does
// nothing. Defined in native_window_win32.cpp / native_window_posix.cpp.
WindowSystem& NativeWindowSystem();
// nullptr restores the default.
void SetWindowSystem(WindowSystem* system);

void CenterWindow(WindowHandle window);
void CenterWindow(WindowSystem& system, WindowHandle window);

}  // namespace dirir
