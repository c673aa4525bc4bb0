// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// How the XMODEM fuzz targets drive a record on the fake line: what the
// record reads comes from the input, what it sends is counted and dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fake_line.h"
#include "xmodem/xmodem_frame.h"

namespace dirir::fuzz {

using FuzzLine = test::FakeLine;

// Feeds the input to a record as steps: a byte queued on the line, a byte
// handed straight to the state, or a tick after the clock moved.
// Once a transfer has ended its status never changes, and it sends nothing
// but an ACK to a repeated EOT.
template <typename Record>
void Drive(Record& record, FuzzLine& line, const uint8_t* data, size_t size) {
    int32_t final = 1;
    uint64_t sentAtEnd = 0;
    auto check = [&] {
        int32_t status = record.status.load();
        if (final == 1 && status != 1) {
            final = status;
            sentAtEnd = line.WriteAttempts();
        } else if (final != 1 && status != final) {
            std::abort();
        } else if (final != 1 && final != 0 && line.WriteAttempts() != int(sentAtEnd)) {
            std::abort();
        }
    };
    for (size_t i = 0; i + 1 < size; i += 2) {
        check();
        uint8_t op = data[i], value = data[i + 1];
        switch (op & 3) {
            case 0:
            case 1:
                line.Feed({value});
                break;
            case 2:
                Dispatch(record, XModemEvent::Byte, value);
                break;
            case 3:
                line.Advance(uint32_t(value) * (op & 0x80 ? 1000u : 10u));
                TickProcess(record);
                break;
        }
    }
    TickProcess(record);
    check();
}

}  // namespace dirir::fuzz
