// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Text without a terminating zero that ends right in front of an unreadable
// page: a call that reads one byte too far crashes instead of passing.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>  // POSIX branch
#include <unistd.h>
#endif

#include <cstddef>
#include <cstring>

namespace dirir::test {

class GuardedText {
  public:
    GuardedText(std::size_t length, char fill) {
        const std::size_t page = PageSize();
        // Whole pages for the text plus one for the guard: with 4096-byte pages, 5000 bytes need 2
        // + 1. A length of 0 leaves the guard alone, and get() then points at it.
        const std::size_t pages = (length + page - 1) / page + 1;
        size_ = pages * page;
        base_ = static_cast<char*>(MapPages(size_));
        if (!base_) return;
        char* guard = base_ + size_ - page;
        // text_ stays null on failure, while base_ is kept so that the destructor still unmaps the
        // pages.
        if (!ProtectPage(guard, page)) return;
        // The slack of the rounding goes in front, so the text's last byte is the one before the
        // guard.
        text_ = guard - length;
        std::memset(text_, fill, length);
    }
    ~GuardedText() {
        if (base_) UnmapPages(base_, size_);
    }
    // A copy would unmap the same pages a second time.
    GuardedText(const GuardedText&) = delete;
    GuardedText& operator=(const GuardedText&) = delete;
    // Null when the pages could not be had.
    const char* get() const { return text_; }

  private:
#ifdef _WIN32
    static std::size_t PageSize() {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        return info.dwPageSize;
    }
    static void* MapPages(std::size_t size) {
        return VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    }
    static bool ProtectPage(char* page, std::size_t size) {
        DWORD old = 0;
        return VirtualProtect(page, size, PAGE_NOACCESS, &old) != 0;
    }
    static void UnmapPages(char* base, std::size_t) {
        VirtualFree(base, 0, MEM_RELEASE);
    }
#else
    static std::size_t PageSize() {
        return std::size_t(sysconf(_SC_PAGESIZE));
    }
    static void* MapPages(std::size_t size) {
        void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return map == MAP_FAILED ? nullptr : map;
    }
    static bool ProtectPage(char* page, std::size_t size) {
        return mprotect(page, size, PROT_NONE) == 0;
    }
    static void UnmapPages(char* base, std::size_t size) {
        munmap(base, size);
    }
#endif

    char* base_ = nullptr;
    char* text_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace dirir::test
