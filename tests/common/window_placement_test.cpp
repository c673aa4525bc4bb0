// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "common/window_placement.h"

#include <gtest/gtest.h>

#include <map>

#include "common/library_entry.h"

namespace dirir {
namespace {

// Checks the arithmetic that centres a window, then the code that applies it to windows. The first
// test passes plain numbers to CenteredPosition; the CenterWindow tests go through FakeWindows,
// which supplies rectangles and parents and records the move. The window system set with
// SetWindowSystem is shared state, so a test that sets it must put it back.
TEST(CenteredPosition, Cases) {
    struct Case {
        const char* what;
        int32_t sw, sh, w, h;
        bool hasParent;
        WindowRect parent;
        WindowPoint expected;
    };
    // On a parent the expected x is left + (parent width - w) / 2, then held on the screen: 900 +
    // (200 - 200) / 2 = 900 would end at 1100, so it becomes 1024 - 200 = 824. A window wider than
    // the screen gets 0, not (1024 - 1300) / 2 = -138.
    const Case cases[] = {
        {"no parent, on the screen", 1024, 768, 200, 100, false, {}, {412, 334}},
        {"odd remainder rounds toward zero", 1025, 769, 200, 100, false, {}, {412, 334}},
        {"wider than the screen", 1024, 768, 1300, 100, false, {}, {0, 334}},
        {"on the parent", 1024, 768, 200, 100, true, {100, 100, 500, 300}, {200, 150}},
        {"parent near the right edge",
         1024,
         768,
         200,
         100,
         true,
         {900, 100, 1100, 300},
         {824, 150}},
        {"parent near the bottom edge",
         1024,
         768,
         200,
         100,
         true,
         {100, 700, 300, 900},
         {100, 668}},
        {"parent off the left edge", 1024, 768, 200, 100, true, {-400, 0, -100, 100}, {0, 0}},
        {"wider than the screen, on a parent",
         1024,
         768,
         1300,
         100,
         true,
         {0, 0, 1024, 768},
         {0, 334}},
    };
    for (const Case& c : cases) {
        WindowPoint at = CenteredPosition(c.sw, c.sh, c.w, c.h, c.hasParent ? &c.parent : nullptr);
        EXPECT_EQ(at.x, c.expected.x) << c.what;
        EXPECT_EQ(at.y, c.expected.y) << c.what;
    }
}

// A screen of windows the test owns.
class FakeWindows : public WindowSystem {
  public:
    int32_t ScreenWidth() override { return 1024; }
    int32_t ScreenHeight() override { return 768; }
    bool GetRect(WindowHandle window, WindowRect& rect) override {
        auto it = rects.find(window);
        if (it == rects.end()) return false;
        rect = it->second;
        return true;
    }
    WindowHandle GetParent(WindowHandle window) override {
        auto it = parents.find(window);
        return it == parents.end() ? nullptr : it->second;
    }
    bool Move(WindowHandle window, int32_t x, int32_t y, int32_t w, int32_t h,
              bool repaint) override {
        // Stored apart from rects, so GetRect goes on reporting the starting place.
        moved[window] = WindowRect{x, y, x + w, y + h};
        repainted = repaint;
        return true;
    }
    std::map<WindowHandle, WindowRect> rects, moved;
    std::map<WindowHandle, WindowHandle> parents;
    bool repainted = false;
};

// Only the addresses matter: they are two distinct non-null handles.
int dialog, owner;

TEST(CenterWindow, DialogWithoutParentIsCentredOnTheScreen) {
    FakeWindows windows;
    windows.rects[&dialog] = WindowRect{5, 5, 205, 105};
    SetWindowSystem(&windows);
    CenterWindow(&dialog);
    // Comes before the first ASSERT, which may leave the test early while the shared pointer still
    // refers to this local object.
    SetWindowSystem(nullptr);
    // Checked first because operator[] below would insert an empty rectangle for a missing entry.
    ASSERT_EQ(windows.moved.count(&dialog), 1u);
    WindowRect r = windows.moved[&dialog];
    EXPECT_EQ(r.left, 412);
    EXPECT_EQ(r.top, 334);
    EXPECT_EQ(r.right - r.left, 200);  // size unchanged
    EXPECT_EQ(r.bottom - r.top, 100);
    EXPECT_TRUE(windows.repainted);
}

TEST(CenterWindow, DialogOnAParentNearTheRightEdgeIsPulledLeft) {
    FakeWindows windows;
    windows.rects[&dialog] = WindowRect{0, 0, 200, 100};
    windows.rects[&owner] = WindowRect{900, 100, 1100, 300};
    windows.parents[&dialog] = &owner;
    CenterWindow(windows, &dialog);
    // Left is pulled from 900 to 824, and 824 + 200 = 1024.
    EXPECT_EQ(windows.moved[&dialog].right, 1024);
    EXPECT_EQ(windows.moved[&dialog].top, 150);
}

TEST(CenterWindow, DefaultWindowSystemHasNoWindowsAndDoesNothing) {
    CenterWindow(&dialog);
    CenterWindow(nullptr);
    SUCCEED();
}

TEST(LibraryEntry, InstanceIsStoredAtLoad) {
    // The test sets nothing itself, so the instance must already be there.
    EXPECT_NE(LibraryInstance(), nullptr);
}

}  // namespace
}  // namespace dirir
