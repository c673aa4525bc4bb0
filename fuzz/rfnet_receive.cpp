// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to a radio link's receiver, with radio cycles of
// elapsed time in between, on a fake line that only checks what is written.
#include <cstdint>
#include <cstdlib>

#include "fake_line.h"
#include "rfnet/rfnet_state.h"

namespace {
using dirir::test::FakeLine;

// Only acknowledgements and whole data frames may go out.
void CheckWrite(FakeLine&, const std::string& w) {
    if (w.size() != 8 && (w.size() < 12 || w.size() > std::size_t(dirir::kMaxTxFrame)))
        std::abort();
}

// One radio cycle of elapsed time, then a pass of the worker.
void Cycle(FakeLine& line, dirir::RFnetState& link) {
    line.Advance(dirir::kRadioCycleMs);
    dirir::RadioPass(link, nullptr);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace dirir;
    static FakeLine port{FakeLine::Clock::kManual};
    port.SetKeepWrites(false);
    port.SetResponder(CheckWrite);
    if (size == 0) return 0;
    // The first byte picks the buffers' sizes and whether a command waits.
    uint8_t control = data[0];
    RFnetState* link = CreateLinkRecord(0, 19200, 64u + (control & 0x0F) * 64u,
                                        16u + (control >> 4) * 40u, 3, &port);
    if (!link) return 0;
    if (control & 1)
        QueueCommand(*link, 1 + control % 11, reinterpret_cast<const uint8_t*>("RV\r"), 3);
    for (size_t i = 1; i < size; ++i) {
        ReceiveByte(*link, data[i]);
        if ((i & 63) == 0) Cycle(port, *link);
        if (link->dataPos > kMaxRxData) std::abort();
    }
    for (int i = 0; i < 30; ++i) Cycle(port, *link);
    if (RingUsed(link->receiveBuffer) > RingCapacity(link->receiveBuffer)) std::abort();
    if (RingUsed(link->replyStore) > kReplyStoreSize) std::abort();
    DestroyLinkRecord(link);
    return 0;
}
