// What the XMODEM receiver and sender share: the control bytes, the events a
// state is driven with, the record frame (Arm, Go, the consecutive-cancel
// detector, the cancel burst) and the tick processing.
//
// A block on the line (checksum variant, 128 data bytes):
//
//   +-----+-----+------+----------------------+-----+
//   | SOH | blk | ~blk |   128 data bytes     | sum |   sum = 8-bit sum of data
//   +-----+-----+------+----------------------+-----+
//
// A state machine never touches the port or the clock itself: the record
// reaches both through its XModemLine, the port layer by default, so tests
// and fuzzers drive a record byte by byte with a line of their own.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "common/platform.h"
#include "port/line_wait.h"

namespace dirir {

constexpr uint8_t kSOH = 0x01;
constexpr uint8_t kEOT = 0x04;
constexpr uint8_t kACK = 0x06;
constexpr uint8_t kNAK = 0x15;
constexpr uint8_t kCAN = 0x18;
constexpr uint8_t kCrcRequest = 0x43;  // 'C', never honoured: checksum only
constexpr uint8_t kFill = 0x1A;

constexpr int32_t kBlockData = 128;
constexpr int32_t kNoTimeout = 65535;
constexpr int32_t kXModemPorts = 128;
constexpr int kCancelBurst = 6;
// Bytes handled in one tick at most, so a peer that floods the line cannot
// hold the tick (and every other timed transfer) forever.
constexpr int32_t kDrainLimit = 65536;

enum class XModemEvent : int32_t { Enter = 1, Tick = 2, Byte = 3, Timeout = 4 };

// The port and the clock as a transfer sees them.
class XModemLine {
public:
    virtual int32_t GetnRx(int32_t port) = 0;                // bytes waiting; <= 0 ends a drain
    virtual int32_t RxChar(int32_t port) = 0;                // next byte 0..255, or negative
    virtual int32_t TxChar(int32_t port, int32_t byte) = 0;  // result not examined
    virtual int32_t ClearRxBuffer(int32_t port) = 0;         // 0, or a port-layer code
    virtual int32_t ClearTxRx(int32_t port) = 0;
    virtual uint32_t Now() = 0;  // milliseconds, wrapping
    // Sleeps until bytes are waiting, wake is set or the time runs out
    // (WaitOnLine). A line that cannot be watched sleeps on wake alone.
    virtual LineWait WaitRx(int32_t port, const WakeEvent& wake, uint32_t milliseconds) {
        (void)port;
        return wake.Wait(milliseconds) ? LineWait::kWoken : LineWait::kTimedOut;
    }

protected:
    ~XModemLine() = default;
};

// The port layer's line (Com... calls) with the system's tick count.
XModemLine& PortLine();

struct XModemFrame;
struct LineWatch;  // xmodem_line_watch.h
using XModemHandler = void (*)(XModemFrame& frame, XModemEvent event, uint8_t byte);

// The part of the receiver's and the sender's record that the shared steps use.
struct XModemFrame {
    int32_t port = 0;
    std::FILE* file = nullptr;
    int32_t canCount = 0;   // CAN bytes in a row while a header was awaited
    int32_t tickSlot = 0;   // 1..8, 0 = none
    bool beatHeld = false;  // TickAcquire succeeded and is not yet released
    uint32_t armTime = 0;
    int32_t timeout = kNoTimeout;  // ms; kNoTimeout = none armed
    // 1 running, 0 completed, negative: the error that ended the transfer.
    // Read without the tick lock by the status queries.
    std::atomic<int32_t> status{0};
    XModemHandler handler = nullptr;
    // Bytes that reach the record after its transfer ended (later in the
    // same drain) go here instead of to the state: the outcome is settled.
    void (*afterEnd)(XModemFrame& frame, uint8_t byte) = nullptr;
    // Runs first at every finish, whoever finishes (the tick, the line
    // watch, an abort): the receiver drops a temporary file it did not keep.
    void (*settleFile)(XModemFrame& frame) = nullptr;
    XModemLine* line = nullptr;  // nullptr: the port layer
    // The thread that takes bytes as they arrive while the transfer runs;
    // kept after the end until the next start (a test waits for its end).
    std::shared_ptr<LineWatch> watch;
};

XModemLine& LineOf(XModemFrame& frame);

void Arm(XModemFrame& frame, int32_t timeout);
void Go(XModemFrame& frame, XModemHandler state);
// Passes an event to the current state. Once the transfer has ended, a byte
// goes to afterEnd and nothing else reaches the state.
void Dispatch(XModemFrame& frame, XModemEvent event, uint8_t byte = 0);
// Sets the final status; the first end of a transfer is the one that counts.
void End(XModemFrame& frame, int32_t status);
void SendByte(XModemFrame& frame, uint8_t byte);
void CancelBurst(XModemFrame& frame);
// Counts a CAN; true when it is the second (or later) in a row.
bool CancelDetected(XModemFrame& frame, uint8_t byte);
bool Running(const XModemFrame& frame);

// The received bytes into the current state, at most kDrainLimit of them;
// how many were taken. Bytes behind the end of the transfer go to afterEnd.
int32_t DrainBytes(XModemFrame& frame);

// One tick of a transfer: drain the received bytes into the current state,
// pass Tick, fire the armed timeout. Returns true when the transfer has just
// ended (its status left 1): the caller then frees the slot, releases the
// beat and closes the file.
bool TickProcess(XModemFrame& frame);

// End of a transfer from the tick, its line watch or an abort: stop the
// watch, free the slot, release the beat, close the file; each once.
void FinishTransfer(XModemFrame& frame);

// The steps of a file start that the receiver and the sender share, all under
// the tick lock. StartReset binds the record to its port with nothing held.
void StartReset(XModemFrame& frame, int32_t port);
// A start that cannot go on: what it took is released and the code is kept as
// the status and returned.
int32_t StartFailed(XModemFrame& frame, int32_t code);
// The line's receive buffer cleared, the beat held and a slot claimed for
// `tick`, before the first byte goes out, so a start that cannot run leaves
// nothing behind on the line either. 0, or the code the start failed with.
int32_t StartClaimTick(XModemFrame& frame, void (*tick)(int32_t port));
// Abort of a running transfer: the cancel burst, then released and marked
// aborted. 0, or the code for a record that is not running.
int32_t AbortTransfer(XModemFrame& frame);

// Port index as an XMODEM table index: 0..127, or -2 (the port layer's code
// for a bad index).
int32_t CheckXModemPort(int32_t port);

}  // namespace dirir
