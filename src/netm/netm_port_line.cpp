// A master's line over the port layer. Write results are not looked at: a
// frame that could not be written shows up as a time-out of its attempt.
#include "netm/netm_state.h"

namespace dirir {

namespace {
class PortLayerLine final : public NetmLine {
  public:
    int32_t RxCount(int32_t port) override { return ComGetnRx(port); }
    int32_t RxChar(int32_t port) override { return ComRxChar(port); }
    void TxData(int32_t port, const uint8_t* data, uint16_t length) override {
        ComTxData(port, data, length);
    }
    void TxChar(int32_t port, uint8_t byte) override { ComTxChar(port, byte); }
    void ClearTx(int32_t port) override { ComClearTxBuffer(port); }
};
}  // namespace

NetmLine& NetmPortLine() {
    static PortLayerLine line;
    return line;
}

}  // namespace dirir
