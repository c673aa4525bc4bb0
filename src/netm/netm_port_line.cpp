// A master's line over the port layer. It remembers per port whether the
// port failed at its last use, so the engine ends a transaction on a dead
// line at once (-119) instead of waiting for a terminal that cannot hear.
#include "netm/netm_state.h"

namespace dirir {

namespace {
class PortLayerLine final : public NetmLine {
  public:
    int32_t RxCount(int32_t port) override { return Note(port, ComGetnRx(port), false); }
    // Nothing waiting (-14) is no failure.
    int32_t RxChar(int32_t port) override {
        int32_t rc = ComRxChar(port);
        return rc == COM_ERR_NO_DATA ? rc : Note(port, rc, false);
    }
    void TxData(int32_t port, const uint8_t* data, uint16_t length) override {
        Note(port, ComTxData(port, data, length), true);
    }
    void TxChar(int32_t port, uint8_t byte) override { Note(port, ComTxChar(port, byte), true); }
    void ClearTx(int32_t port) override { Note(port, ComClearTxBuffer(port), false); }
    bool Failed(int32_t port) override { return Valid(port) && failed_[port].load(); }

  private:
    static bool Valid(int32_t port) { return port >= 0 && port < kNetmPorts; }
    int32_t Note(int32_t port, int32_t rc, bool wrote) {
        if (!Valid(port)) return rc;
        if (rc < 0)
            failed_[port] = true;
        else if (wrote)
            failed_[port] = false;  // the line works again
        return rc;
    }
    std::atomic<bool> failed_[kNetmPorts] = {};
};
}  // namespace

NetmLine& NetmPortLine() {
    static PortLayerLine line;
    return line;
}

}  // namespace dirir
