// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The host's window system as the library reaches it: the real calls on
// Windows, nothing on POSIX (a window handle means nothing there). Defined in
// native_window_win32.cpp and native_window_posix.cpp, with the native window
// system of window_placement.h.
#pragma once

namespace dirir {

// EnableWindow on Windows; nothing on POSIX.
void NativeEnableWindow(void* window, bool enable);

}  // namespace dirir
