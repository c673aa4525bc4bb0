// The host's window system as the library reaches it: the real calls on
// Windows, nothing on POSIX (a window handle means nothing there). Defined in
// native_window_win32.cpp and native_window_posix.cpp.
#pragma once

#include "common/window_placement.h"

namespace dirir {

// GetSystemMetrics, GetWindowRect, GetParent and MoveWindow on Windows; on
// POSIX a system without windows, so CenterWindow does nothing.
WindowSystem& NativeWindowSystem();

// EnableWindow on Windows; nothing on POSIX.
void NativeEnableWindow(void* window, bool enable);

}  // namespace dirir
