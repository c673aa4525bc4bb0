// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Opening and closing radio links: the plain-text dialogue that brings the
// base station into its framed mode (hunting for its rate), the worker's
// start, the version query, and the undo of every step on failure.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "DIRir32.h"
#include "rfnet/rfnet_state.h"

namespace dirir {

namespace {
constexpr int32_t kHuntRates[] = {1200, 2400, 4800, 9600, 19200, 38400};
constexpr uint32_t kJoinMs = 5000;
std::atomic<uint32_t> joinLimitMs{kJoinMs};

// A network master on the port rules out a radio link there.
bool NetworkMasterOpenOn(int32_t port) {
    return QVnetmComStatus(port) != -105;
}

}  // namespace

namespace {
// The bytes of the plain-text dialogue, taken from the line a batch at a
// time and handed on one by one.
class DialogueReader {
  public:
    DialogueReader(Line& line, int32_t port) : line_(line), port_(port) {}
    // Whether a byte is waiting (reading the line when none is held).
    bool Waiting() {
        if (at_ < end_) return true;
        const int32_t got = line_.ReadWaiting(port_, bytes_, sizeof bytes_);
        at_ = 0;
        end_ = got > 0 ? got : 0;
        return end_ > 0;
    }
    // The next byte, or -1 when none is waiting.
    int32_t Next() { return Waiting() ? bytes_[at_++] : -1; }

  private:
    Line& line_;
    int32_t port_;
    uint8_t bytes_[64];
    int32_t at_ = 0, end_ = 0;
};
}  // namespace

// Sends a command straight to the port and waits for the expected answer,
// which may arrive among at most 20 other bytes within 10 idle polls.
bool SendAndExpect(RFnetState& link, const char* command, const char* expected) {
    Line& line = *link.line;
    SleepMs(10);
    line.ClearRx(link.port);
    line.Write(link.port, reinterpret_cast<const uint8_t*>(command),
               static_cast<uint32_t>(std::strlen(command)));
    DialogueReader reader(line, link.port);
    int emptyPolls = 10;
    int mismatches = 20;
    const char* match = expected;
    for (;;) {
        if (!reader.Waiting()) {
            if (emptyPolls == 0) return false;
            --emptyPolls;
            SleepMs(20);
        }
        int32_t byte = reader.Next();  // nothing waiting counts as a mismatch
        if (byte >= 0 && byte == static_cast<uint8_t>(*match)) {
            if (*++match == 0) return true;
        } else {
            if (mismatches == 0) return false;
            --mismatches;
        }
    }
}

namespace {
bool WakeUp(RFnetState& link) {
    return SendAndExpect(link,
                         "\x1B"
                         "DM\r",
                         "DM\r") ||
           SendAndExpect(link,
                         "\x1B"
                         "DM\r",
                         "DM\r");
}

}  // namespace

int32_t InitBaseStation(RFnetState& link) {
    Line& port = *link.line;
    RingClear(link.sendBuffer);
    RingClear(link.receiveBuffer);
    RingClear(link.replyStore);
    port.ClearRx(link.port);
    port.ClearTx(link.port);
    port.Config(link.port,
                RadioLineSettings(link.rate));  // a TCP port refuses line settings: no matter
    bool awake = WakeUp(link);
    for (int32_t rate : kHuntRates) {
        if (awake) break;
        port.Config(link.port, RadioLineSettings(rate));
        port.ClearRx(link.port);
        port.ClearTx(link.port);
        awake = WakeUp(link);
    }
    if (!awake) return RFNET_ERR_NO_BASE;

    char hostRate[32];
    std::snprintf(hostRate, sizeof hostRate, "CP HostRate=%d\r", link.rate);
    // Told at whatever rate answered; the PC side follows afterwards.
    if (!SendAndExpect(link, hostRate, "CP\r") || !SendAndExpect(link, "CP HostProt 1\r", "CP\r") ||
        !SendAndExpect(link, "CP HostMode 1\r", "CP\r") ||
        !SendAndExpect(link, "CP HostEcho 0\r", "CP\r") ||
        !SendAndExpect(link,
                       "\x1B"
                       "OM\r",
                       "OM\r"))
        return RFNET_ERR_NO_BASE;

    port.Config(link.port, RadioLineSettings(link.rate));
    SleepMs(30);
    port.Write(link.port, reinterpret_cast<const uint8_t*>("\r\r\r"), 3);
    return 0;
}

void SetWorkerJoinLimit(uint32_t milliseconds) {
    joinLimitMs = milliseconds ? milliseconds : kJoinMs;
}

namespace {
// Open and close of one port index run one at a time.
std::mutex lifecycle[kRadioPorts];

// Empties the port's slot, stops the worker (if it runs), closes the port and
// lets go of the table's hold. Returns the port's close result. A worker that
// does not end in time is never killed: it keeps its own hold, and the record
// goes when the worker does; calls in progress on other threads likewise end
// on the record before it is freed.
int32_t TearDown(int32_t port) {
    RFnetState* link = EmptySlot(port);
    RingWakeWaiters(link->receiveBuffer);  // RFnetWaitRx finds the slot empty
    if (link->worker.Running()) {
        link->stopEvent.Set();
        link->wake.Set();
        link->worker.Join(joinLimitMs.load());
    }
    int32_t closed = link->line->Close(link->port);
    ReleaseLink(link);
    return closed;
}
}  // namespace

}  // namespace dirir

using namespace dirir;

extern "C" DIRIR_FN(RFnetGetBaseVersion)(int32_t port) noexcept {
    LinkHold link;
    if (int32_t rc = CheckLink(port, link)) return rc;
    return QueueCommand(*link, kKindVersion, reinterpret_cast<const uint8_t*>("RV\r"), 3);
}

extern "C" DIRIR_FN(RFnetWaitResult)(int32_t port) noexcept {
    LinkHold link;
    if (int32_t rc = CheckLink(port, link)) return rc;
    for (int i = 0; i < 1000; ++i) {
        int32_t status = link->commandStatus.load();
        if (status != kStatusPending) return status;
        if (FindLink(port) != link.get()) return RFNET_ERR_NOT_OPEN;  // closed meanwhile
        SleepMs(10);
    }
    return RFNET_NO_REPLY;
}

extern "C" DIRIR_FN(RFnetOpen)(int32_t port, int32_t rate, int32_t txSize, int32_t rxSize,
                               int32_t txLimit) noexcept {
    if (port < 0 || port >= kRadioPorts) return RFNET_ERR_PORT;
    std::lock_guard<std::mutex> life(lifecycle[port]);
    if (FindLink(port) || NetworkMasterOpenOn(port)) return RFNET_ERR_IN_USE;
    if (txLimit < 0 || txLimit > 10) return RFNET_ERR_LIMIT;
    Line& line = LineForLinks();
    int32_t lineRate = rate & 0xFFFF;
    if (int32_t rc = line.Open(port, RadioLineSettings(lineRate), kRadioQueueSize, kRadioQueueSize))
        return rc;

    RFnetState* link = CreateLinkRecord(port, lineRate, uint32_t(txSize) & 0xFFFF,
                                        uint32_t(rxSize) & 0xFFFF, txLimit, &line);
    if (!link) {
        line.Close(port);
        return RFNET_ERR_NO_MEMORY;
    }
    if (!ClaimSlot(port, link)) {  // a test put a record there meanwhile
        line.Close(port);
        ReleaseLink(link);
        return RFNET_ERR_IN_USE;
    }
    line.Control(port, LineControl::kRts, true);
    line.Control(port, LineControl::kDtr, true);
    line.ClearTxRx(port);
    ReceiveReset(*link);

    if (int32_t rc = InitBaseStation(*link)) {
        TearDown(port);
        return rc;
    }
    link->receiveTimer.Stop();
    link->ackTimer.Stop();
    link->replyTimer.Stop();
    if (!link->worker.Start(RadioWorker, port) || !link->worker.SetNormalPriority()) {
        TearDown(port);
        return RFNET_ERR_WORKER;
    }
    if (int32_t rc = RFnetGetBaseVersion(port)) {
        TearDown(port);
        return rc;
    }
    if (int32_t rc = RFnetWaitResult(port); rc < 0) {
        TearDown(port);
        return rc;
    }
    return 0;
}

extern "C" DIRIR_FN(RFnetClose)(int32_t port) noexcept {
    if (port < 0 || port >= kRadioPorts) return RFNET_ERR_PORT;
    std::lock_guard<std::mutex> life(lifecycle[port]);
    if (!FindLink(port)) return RFNET_ERR_NOT_OPEN;
    return TearDown(port);  // frames not yet acknowledged are dropped
}
