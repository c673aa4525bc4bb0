// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "common/window_placement.h"

#include <atomic>

namespace dirir {

namespace {

// Places a window in the middle of its parent, or of the screen when it has none. CenterWindow
// reads the rectangles from a WindowSystem, lets CenteredPosition work out the corner and moves
// the window. The system is the one last set here, or the native one while this is null.
std::atomic<WindowSystem*> installed{nullptr};

}  // namespace

WindowPoint CenteredPosition(int32_t sw, int32_t sh, int32_t w, int32_t h,
                             const WindowRect* parent) {
    // 64-bit intermediates: rectangles from a window system are not trusted
    // to stay clear of int32 overflow.
    int64_t x, y;
    if (parent) {
        int64_t pw = int64_t(parent->right) - parent->left;
        int64_t ph = int64_t(parent->bottom) - parent->top;
        x = parent->left + (pw - w) / 2;
        y = parent->top + (ph - h) / 2;
        // Right and bottom are limited first, then left and top, so a window larger than the
        // screen starts at 0: width 1000 on 800 gives -200, then 0.
        if (x + w > sw) x = int64_t(sw) - w;
        if (y + h > sh) y = int64_t(sh) - h;
    } else {
        x = (int64_t(sw) - w) / 2;
        y = (int64_t(sh) - h) / 2;
    }
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    if (x > INT32_MAX) x = INT32_MAX;
    if (y > INT32_MAX) y = INT32_MAX;
    return WindowPoint{int32_t(x), int32_t(y)};
}

WindowSystem& CurrentWindowSystem() {
    WindowSystem* system = installed.load();
    return system ? *system : NativeWindowSystem();
}

void SetWindowSystem(WindowSystem* system) {
    installed.store(system);
}

void CenterWindow(WindowHandle window) {
    CenterWindow(CurrentWindowSystem(), window);
}

void CenterWindow(WindowSystem& system, WindowHandle window) {
    WindowRect rect{};
    if (!system.GetRect(window, rect)) return;
    int32_t sw = system.ScreenWidth();
    int32_t sh = system.ScreenHeight();
    int64_t w64 = int64_t(rect.right) - rect.left;
    int64_t h64 = int64_t(rect.bottom) - rect.top;
    // The sizes must fit the int32 arguments of Move; otherwise the window stays where it is.
    if (w64 < INT32_MIN || w64 > INT32_MAX || h64 < INT32_MIN || h64 > INT32_MAX) return;
    int32_t w = int32_t(w64), h = int32_t(h64);
    WindowRect parentRect{};
    const WindowRect* parent = nullptr;
    // A parent whose rectangle cannot be read counts as none.
    if (WindowHandle p = system.GetParent(window); p && system.GetRect(p, parentRect))
        parent = &parentRect;
    WindowPoint at = CenteredPosition(sw, sh, w, h, parent);
    system.Move(window, at.x, at.y, w, h, true);
}

}  // namespace dirir
