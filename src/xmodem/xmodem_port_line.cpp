// The line of every XMODEM table entry: the port layer's exports, its wait
// on the line and the system's millisecond tick count.
#include "DIRir32.h"
#include "common/platform.h"
#include "xmodem/xmodem_frame.h"

namespace dirir {

namespace {

class ComPortLine final : public XModemLine {
public:
    int32_t GetnRx(int32_t port) override { return ComGetnRx(port); }
    int32_t RxChar(int32_t port) override { return ComRxChar(port); }
    int32_t TxChar(int32_t port, int32_t byte) override { return ComTxChar(port, byte); }
    int32_t ClearRxBuffer(int32_t port) override { return ComClearRxBuffer(port); }
    int32_t ClearTxRx(int32_t port) override { return ComClearTxRx(port); }
    uint32_t Now() override { return TickCount(); }
    LineWait WaitRx(int32_t port, const WakeEvent& wake, uint32_t milliseconds) override {
        return WaitOnLine(port, wake, milliseconds);
    }
};

constinit ComPortLine portLine;

}  // namespace

XModemLine& PortLine() { return portLine; }

}  // namespace dirir
