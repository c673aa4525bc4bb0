// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// What the DLL's tests under Wine share: a host window of their own, and a
// network master on a simulated terminal network that the plain build's
// `dirir sim terminals` serves on 127.0.0.1.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DIRir32.h"
#include "win32/desktop.h"
#include "win32/linux_peer.h"

namespace dirir::test {

// A top-level window of the host that logs the WM_ENABLE it gets. nullptr
// window when the system cannot make one (Wine without a display).
class HostWindow {
  public:
    HostWindow();
    ~HostWindow();
    HWND Handle() const { return window_; }
    // +1 per enable, -1 per disable, in order.
    const std::vector<int>& Enables() const;

  private:
    HWND window_ = nullptr;
};

class SimulatedNetwork : public ::testing::Test {
  protected:
    static constexpr int32_t kPort = 20;
    static constexpr int32_t kTerminal = 1;
    // Serves `extra` (more `dirir sim terminals` options) and opens the master.
    void Serve(const std::string& extra);
    void TearDown() override;

    PeerDir dir;
    std::unique_ptr<LinuxPeer> peer;
};

}  // namespace dirir::test
