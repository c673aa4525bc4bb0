// The host's window, which the blocking operations (remote commands, file
// transfers) disable while they run so the user cannot start a second one.
// A window handle means something only to the host's windowing system, so
// enabling goes through a handler; none is installed by default, and then
// nothing happens. Tests install one to watch the calls.
#pragma once

namespace dirir {

using WindowEnableHandler = void (*)(void* window, bool enable);

// nullptr restores the default (do nothing).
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
