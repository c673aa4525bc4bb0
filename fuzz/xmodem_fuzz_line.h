// The line the XMODEM fuzz targets drive a record with: what the record
// reads comes from the input, what it sends is counted and dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>

#include "xmodem/xmodem_frame.h"

namespace dirir::fuzz {

class FuzzLine final : public XModemLine {
public:
    int32_t GetnRx(int32_t) override { return static_cast<int32_t>(rx.size()); }
    int32_t RxChar(int32_t) override {
        if (rx.empty()) return -14;
        uint8_t b = rx.front();
        rx.pop_front();
        return b;
    }
    int32_t TxChar(int32_t, int32_t) override {
        ++sent;
        return 0;
    }
    int32_t ClearRxBuffer(int32_t) override {
        rx.clear();
        return 0;
    }
    int32_t ClearTxRx(int32_t) override {
        rx.clear();
        return 0;
    }
    uint32_t Now() override { return now; }

    std::deque<uint8_t> rx;
    uint64_t sent = 0;
    uint32_t now = 0xFFFF0000u;
};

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
            sentAtEnd = line.sent;
        } else if (final != 1 && status != final) {
            std::abort();
        } else if (final != 1 && final != 0 && line.sent != sentAtEnd) {
            std::abort();
        }
    };
    for (size_t i = 0; i + 1 < size; i += 2) {
        check();
        uint8_t op = data[i], value = data[i + 1];
        switch (op & 3) {
            case 0:
            case 1: line.rx.push_back(value); break;
            case 2: Dispatch(record, XModemEvent::Byte, value); break;
            case 3:
                line.now += uint32_t(value) * (op & 0x80 ? 1000u : 10u);
                TickProcess(record);
                break;
        }
    }
    TickProcess(record);
    check();
}

}  // namespace dirir::fuzz
