// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// A receiver's or sender's record driven on a FakeLine: bytes fed straight
// to the current state, ticks over what is queued after the clock moved, and
// the file the record works on closed at the end.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>

#include "xmodem/xmodem_blocks.h"

namespace dirir::test {

template <typename Record>
class RecordFixture : public ::testing::Test {
  protected:
    void TearDown() override {
        if (file) std::fclose(file);
    }
    // Byte by byte into the current state, as if each arrived alone.
    void Feed(const Bytes& bytes) {
        for (uint8_t b : bytes) Dispatch(record, XModemEvent::Byte, b);
    }
    // One tick over what is queued on the line, after the clock moved.
    bool Tick(uint32_t advanceMs = 0) {
        line.Advance(advanceMs);
        return TickProcess(record);
    }
    int32_t Status() const { return record.status.load(); }

    Record record;
    FakeLine line{FakeLine::Clock::kManual};
    std::FILE* file = nullptr;
};

}  // namespace dirir::test
