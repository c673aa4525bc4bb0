// The radio link's road to its port: the Com exports.
#include "DIRir32.h"
#include "rfnet/rfnet_state.h"

namespace dirir {

namespace {
// Passes each call on to the Com export for the same port index and returns its result unchanged.
// It keeps no state of its own, so one object can serve links on different ports. Now() is not
// overridden, so the link's clock stays the tick count of the base class.
class ComRadioPort final : public RadioPort {
  public:
    int32_t Open(int32_t port, int32_t rate) override {
        // The line settings match those in Config, so hunting for the base station's rate changes
        // nothing but the rate.
        return ComOpen(port, rate, 8, 1, 0, 0, 0, 512, 512);
    }
    int32_t Config(int32_t port, int32_t rate) override {
        return ComConfig(port, rate, 8, 1, 0, 0, 0);
    }
    int32_t Close(int32_t port) override { return ComClose(port); }
    int32_t SetRts(int32_t port, int32_t state) override { return ComSetRTS(port, state); }
    int32_t SetDtr(int32_t port, int32_t state) override { return ComSetDTR(port, state); }
    int32_t ClearTxRx(int32_t port) override { return ComClearTxRx(port); }
    int32_t ClearRxBuffer(int32_t port) override { return ComClearRxBuffer(port); }
    int32_t ClearTxBuffer(int32_t port) override { return ComClearTxBuffer(port); }
    int32_t GetnRx(int32_t port) override { return ComGetnRx(port); }
    int32_t RxChar(int32_t port) override { return ComRxChar(port); }
    int32_t TxData(int32_t port, const uint8_t* data, int32_t length) override {
        return ComTxData(port, data, length);
    }
    LineWait WaitLine(int32_t port, const WakeEvent& wake, uint32_t milliseconds) override {
        return WaitOnLine(port, wake, milliseconds);
    }
};
}  // namespace

RadioPort& DefaultRadioPort() {
    // Built at the first call and kept until the program ends, so the pointer a link record holds
    // stays good.
    static ComRadioPort port;
    return port;
}

}  // namespace dirir
