// The worker of an open radio link: one radio cycle drains the port into the
// receiver, runs the three timers and the acknowledgement supervision, then
// waits up to 40 ms on the stop event.
#include "DIRir32.h"
#include "rfnet/rfnet_state.h"

namespace dirir {

namespace {
// More than any line brings in one cycle; it keeps a flooding peer from
// holding the worker away from its stop event.
constexpr int32_t kMaxBytesPerCycle = 65536;

// Counts a timer down by one; true when it ran out (it is then stopped).
// The timer may be re-armed from another thread meanwhile: that wins.
bool CountDown(std::atomic<uint16_t>& timer) {
    uint16_t value = timer.load();
    while (value != kTimerStopped) {
        uint16_t next = value <= 1 ? kTimerStopped : static_cast<uint16_t>(value - 1);
        if (timer.compare_exchange_weak(value, next)) return next == kTimerStopped;
    }
    return false;
}
}  // namespace

void RadioCycle(RFnetState& link) {
    RadioPort& port = *link.radioPort;
    int32_t budget = kMaxBytesPerCycle;
    while (budget > 0) {
        int32_t waiting = NoteLineResult(link, port.GetnRx(link.port), false);
        if (waiting <= 0) break;
        bool drained = false;
        for (int32_t i = 0; i < waiting && budget > 0; ++i, --budget) {
            int32_t byte = NoteLineResult(link, port.RxChar(link.port), false);
            if (byte < 0) {
                drained = true;
                break;
            }
            ReceiveByte(link, static_cast<uint8_t>(byte));
        }
        if (drained) break;
    }

    if (CountDown(link.receiveTimer)) ReceiveTimeout(link);

    LockGuard guard(link.lock);
    // A command queued behind a frame awaiting its acknowledgement on a
    // failed line ends here, without waiting for its reply time.
    if (link.lineFailed) NoteLineResult(link, RFNET_ERR_LINE, false);
    if (CountDown(link.replyTimer)) link.commandStatus = -1;
    SuperviseAck(link);
}

void RadioWorker(int32_t port) {
    // The worker's own hold: a close that gives up waiting for it leaves the
    // record to it, freed when it lets go here.
    LinkHold link(AcquireLink(port));
    if (!link) return;
    do {
        RadioCycle(*link);
    } while (!link->stopEvent.Wait(kRadioCycleMs));
}

}  // namespace dirir
