// The radio link's road to its port: the Com exports.
#include "DIRir32.h"
#include "rfnet/rfnet_state.h"

namespace dirir {

namespace {
// Until the port layer is linked in, every call reports a closed port.
class ComRadioPort final : public RadioPort {
public:
    int32_t Open(int32_t, int32_t) override { return -11; }
    int32_t Config(int32_t, int32_t) override { return -11; }
    int32_t Close(int32_t) override { return -11; }
    int32_t SetRts(int32_t, int32_t) override { return -11; }
    int32_t SetDtr(int32_t, int32_t) override { return -11; }
    int32_t ClearTxRx(int32_t) override { return -11; }
    int32_t ClearRxBuffer(int32_t) override { return -11; }
    int32_t ClearTxBuffer(int32_t) override { return -11; }
    int32_t GetnRx(int32_t) override { return -11; }
    int32_t RxChar(int32_t) override { return -11; }
    int32_t TxData(int32_t, const uint8_t*, int32_t) override { return -11; }
};
}  // namespace

RadioPort& DefaultRadioPort() {
    static ComRadioPort port;
    return port;
}

}  // namespace dirir
