// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "win32/dll_fixture.h"

#include <map>

namespace dirir::test {
namespace {

// Keyed by window because HostProc gets only a handle, not the HostWindow object; it appends here
// and Enables() reads the list back.
std::map<HWND, std::vector<int>> gEnables;

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ENABLE) gEnables[window].push_back(wParam ? 1 : -1);
    return DefWindowProcA(window, message, wParam, lParam);
}

// The static initializer registers the class on the first call only; a failed registration is
// remembered too, so later windows also end up with a null handle.
const char* HostClass() {
    static const ATOM atom = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = HostProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "DirirTestHost";
        return RegisterClassA(&wc);
    }();
    return atom ? "DirirTestHost" : nullptr;
}

}  // namespace

HostWindow::HostWindow() {
    if (const char* cls = HostClass())
        window_ = CreateWindowExA(0, cls, "host", WS_OVERLAPPEDWINDOW, 10, 10, 300, 200, nullptr,
                                  nullptr, GetModuleHandleA(nullptr), nullptr);
    if (window_) gEnables[window_].clear();
}

HostWindow::~HostWindow() {
    if (window_) {
        // The window goes first: a WM_ENABLE arriving during destruction would recreate the map
        // entry through operator[] if it had been erased already.
        DestroyWindow(window_);
        gEnables.erase(window_);
    }
}

const std::vector<int>& HostWindow::Enables() const {
    return gEnables[window_];
}

void SimulatedNetwork::Serve(const std::string& extra) {
    const std::string tool = LinuxTool();
    ASSERT_FALSE(tool.empty()) << "the plain build (DIRIR_LINUX_BUILD) is needed for its peers";
    peer = std::make_unique<LinuxPeer>(
        dir, "terminals", "exec " + tool + " sim terminals --tcp 0 --count 2 " + extra);
    ASSERT_TRUE(peer->Started());
    const std::string line = peer->FirstLine(20000);
    unsigned tcpPort = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "tcp 127.0.0.1:%u", &tcpPort), 1) << line;
    ASSERT_EQ(ComSetAddress(kPort, COM_ADDRESS_TCP, "127.0.0.1", int32_t(tcpPort)), 0);
    ASSERT_EQ(QVnetmOpen(kPort, 115200, 4096, 4096, 1, 3), 0);
}

void SimulatedNetwork::TearDown() {
    QVnetmClose(kPort);
    ComSetAddress(kPort, COM_ADDRESS_TCP, "", 0);
    peer.reset();
}

}  // namespace dirir::test
