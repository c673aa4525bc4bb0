// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Blocks, patterns and scratch files for driving XMODEM records on the fake
// line (fake_line.h) without a port or a clock.
#pragma once

#ifdef _WIN32
#include <process.h>
#endif

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fake_line.h"
#include "xmodem/xmodem_frame.h"

namespace dirir::test {

using Bytes = std::vector<uint8_t>;

inline Bytes DataBlock(uint8_t number, const Bytes& data) {
    Bytes b{kSOH, number, static_cast<uint8_t>(~number)};
    uint8_t sum = 0;
    for (int i = 0; i < kBlockData; ++i) {
        uint8_t d = i < int(data.size()) ? data[i] : kFill;
        b.push_back(d);
        sum = static_cast<uint8_t>(sum + d);
    }
    b.push_back(sum);
    return b;
}

inline Bytes Pattern(size_t length, uint32_t seed = 1) {
    Bytes out(length);
    for (size_t i = 0; i < length; ++i) {
        seed = seed * 1103515245u + 12345u;
        out[i] = static_cast<uint8_t>(seed >> 16);
    }
    return out;
}

inline Bytes Flipped(Bytes bytes, size_t index, uint8_t mask) {
    if (index < bytes.size()) bytes.at(index) = static_cast<uint8_t>(bytes.at(index) ^ mask);
    return bytes;
}

inline Bytes Repeat(uint8_t byte, size_t count) {
    return Bytes(count, byte);
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes ReadAll(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    Bytes out;
    int c;
    while ((c = std::fgetc(file)) != EOF) out.push_back(static_cast<uint8_t>(c));
    return out;
}

// A scratch stream that goes away when closed. Wine's tmpfile() fails now and
// then when several test programs run at once, so on Windows the stream is
// a uniquely named file opened to be deleted on close ("D").
inline std::FILE* ScratchFile() {
#ifdef _WIN32
    static std::atomic<unsigned> serial{0};
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("dirir_scratch_" + std::to_string(_getpid()) + "_" + std::to_string(serial++));
    return std::fopen(path.string().c_str(), "w+bD");
#else
    return std::tmpfile();
#endif
}

inline std::FILE* FileWith(const Bytes& data) {
    std::FILE* file = ScratchFile();
    if (!data.empty()) std::fwrite(data.data(), 1, data.size(), file);
    std::rewind(file);
    return file;
}

}  // namespace dirir::test
