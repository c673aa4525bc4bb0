// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Tests that need windows: Wine without an X display has no desktop. Such a
// test is skipped, naming why, unless DIRIR_NEED_DESKTOP is set (./dev sets
// it: there the display is part of the stage, and a missing one fails).
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace dirir::test {

inline bool HaveDesktop() {
    HWND probe = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
    if (probe) DestroyWindow(probe);
    return probe != nullptr;
}

}  // namespace dirir::test

#define DIRIR_NEED_DESKTOP()                                      \
    do {                                                          \
        if (!::dirir::test::HaveDesktop()) {                      \
            constexpr const char* why =                           \
                "no desktop to make windows on "                  \
                "(Wine without an X display)";                    \
            if (std::getenv("DIRIR_NEED_DESKTOP")) FAIL() << why; \
            GTEST_SKIP() << why;                                  \
        }                                                         \
    } while (0)
