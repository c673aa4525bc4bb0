// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// CenterWindow and the host-window enabling on the real window calls.
#include <windows.h>

#include <gtest/gtest.h>

#include "common/window_placement.h"
#include "win32/desktop.h"
#include "common/host_window.h"

namespace dirir {
namespace {

// Puts plain popup windows at chosen places, lets CenterWindow move them or WindowDisabled disable
// them, and reads the outcome back from the system. SetUp takes the screen size that the expected
// positions are worked out from. Make records each window it creates in made, and TearDown
// destroys them in that order, so an owner goes before the window it owns.
class RealWindows : public ::testing::Test {
  protected:
    void SetUp() override {
        sw = GetSystemMetrics(SM_CXSCREEN);
        sh = GetSystemMetrics(SM_CYSCREEN);
        DIRIR_NEED_DESKTOP();
    }
    void TearDown() override {
        for (HWND w : made) DestroyWindow(w);
    }
    HWND Make(int x, int y, int w, int h, HWND owner = nullptr) {
        // WS_POPUP without a border makes w and h the size of the whole window, which the tests
        // compare with directly.
        HWND window = CreateWindowExA(0, "STATIC", "", WS_POPUP, x, y, w, h, owner, nullptr,
                                      GetModuleHandleA(nullptr), nullptr);
        if (window) made.push_back(window);
        return window;
    }
    static RECT Rect(HWND window) {
        RECT r{};
        GetWindowRect(window, &r);
        return r;
    }
    int sw = 0, sh = 0;
    std::vector<HWND> made;
};

TEST_F(RealWindows, WindowWithoutParentIsCentredOnTheScreen) {
    HWND window = Make(3, 4, 200, 100);
    CenterWindow(window);
    const RECT r = Rect(window);
    EXPECT_EQ(r.left, (sw - 200) / 2);
    EXPECT_EQ(r.top, (sh - 100) / 2);
    EXPECT_EQ(r.right - r.left, 200);
    EXPECT_EQ(r.bottom - r.top, 100);
}

// Centred on its parent the window would start at sw - 150 + (300 - 200) / 2 = sw - 100 and end at
// sw + 100, so it must move left by 100. The height needs no such correction: 50 + 50 = 100.
TEST_F(RealWindows, WindowOnAParentNearTheRightEdgeIsPulledBackOntoTheScreen) {
    HWND parent = Make(sw - 150, 50, 300, 200);
    HWND window = Make(0, 0, 200, 100, parent);
    ASSERT_EQ(GetParent(window), parent);
    CenterWindow(window);
    const RECT r = Rect(window);
    EXPECT_EQ(r.right, sw);
    EXPECT_EQ(r.top, 50 + (200 - 100) / 2);
}

// Plain centring would give (sw - (sw + 100)) / 2 = -50; the left edge wins, so the window's start
// stays visible.
TEST_F(RealWindows, WindowWiderThanTheScreenGoesToTheLeftEdge) {
    HWND window = Make(5, 5, sw + 100, 100);
    CenterWindow(window);
    EXPECT_EQ(Rect(window).left, 0);
}

TEST_F(RealWindows, NullWindowIsLeftAlone) {
    CenterWindow(nullptr);
    EnableHostWindow(nullptr, false);
    SUCCEED();
}

TEST_F(RealWindows, HostWindowIsDisabledAndEnabledByDefault) {
    HWND window = Make(0, 0, 50, 50);
    {
        WindowDisabled disabled(window);
        EXPECT_FALSE(IsWindowEnabled(window));
    }
    EXPECT_TRUE(IsWindowEnabled(window));
}

}  // namespace
}  // namespace dirir
