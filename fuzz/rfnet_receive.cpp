// Feeds arbitrary bytes to a radio link's receiver, with radio cycles of
// elapsed time in between, on a port that only swallows what is written.
#include <cstdint>
#include <cstdlib>

#include "rfnet/rfnet_state.h"

namespace {
class SinkPort final : public dirir::RadioPort {
  public:
    int32_t Open(int32_t, int32_t) override { return 0; }
    int32_t Config(int32_t, int32_t) override { return 0; }
    int32_t Close(int32_t) override { return 0; }
    int32_t SetRts(int32_t, int32_t) override { return 0; }
    int32_t SetDtr(int32_t, int32_t) override { return 0; }
    int32_t ClearTxRx(int32_t) override { return 0; }
    int32_t ClearRxBuffer(int32_t) override { return 0; }
    int32_t ClearTxBuffer(int32_t) override { return 0; }
    int32_t GetnRx(int32_t) override { return 0; }
    int32_t RxChar(int32_t) override { return -14; }
    int32_t TxData(int32_t, const uint8_t*, int32_t length) override {
        if (length != 8 && (length < 12 || length > dirir::kMaxTxFrame)) std::abort();
        return 0;
    }
    uint32_t Now() override { return now; }
    uint32_t now = 0;
};

// One radio cycle of elapsed time, then a pass of the worker.
void Cycle(SinkPort& port, dirir::RFnetState& link) {
    port.now += dirir::kRadioCycleMs;
    dirir::RadioPass(link, nullptr);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace dirir;
    static SinkPort port;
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
