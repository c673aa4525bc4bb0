// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The host's window, which the blocking operations (remote commands, file
// transfers) disable while they run so the user cannot start a second one.
// By default the native call does it (EnableWindow on Windows; nothing on
// POSIX, where a window handle means nothing to the library). Tests install
// a handler in its place to watch the calls.
#pragma once

namespace dirir {

using WindowEnableHandler = void (*)(void* window, bool enable);

// nullptr restores the native default.
void SetWindowEnableHandler(WindowEnableHandler handler);
// Passes the request on to the handler; a null window is left alone.
void EnableHostWindow(void* window, bool enable);

// Disables the window for the life of the guard: enabled again on every path.
class WindowDisabled {
  public:
    explicit WindowDisabled(void* window) : window_(window) { EnableHostWindow(window_, false); }
    ~WindowDisabled() { EnableHostWindow(window_, true); }
    WindowDisabled(const WindowDisabled&) = delete;
    WindowDisabled& operator=(const WindowDisabled&) = delete;

  private:
    void* window_;
};

}  // namespace dirir
