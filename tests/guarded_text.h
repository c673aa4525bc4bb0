// Text without a terminating zero that ends right in front of an unreadable
// page: a call that reads one byte too far crashes instead of passing.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

namespace dirir::test {

class GuardedText {
public:
    GuardedText(std::size_t length, char fill) {
        const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
        const std::size_t pages = (length + page - 1) / page + 1;
        size_ = pages * page;
        void* map = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED) return;
        base_ = static_cast<char*>(map);
        char* guard = base_ + size_ - page;
        mprotect(guard, page, PROT_NONE);
        text_ = guard - length;
        std::memset(text_, fill, length);
    }
    ~GuardedText() {
        if (base_) munmap(base_, size_);
    }
    GuardedText(const GuardedText&) = delete;
    GuardedText& operator=(const GuardedText&) = delete;
    // Null when the pages could not be had.
    const char* get() const { return text_; }

private:
    char* base_ = nullptr;
    char* text_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace dirir::test
