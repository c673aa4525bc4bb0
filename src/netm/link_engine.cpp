// The link engine: master frames, the state handlers that take a terminal's
// answer apart, the end of a transaction with its statistics, and the worker
// loop that feeds the engine from the port.
//
// The worker sleeps on its line: it wakes for bytes, its stop event, a kick
// or the next deadline (the armed time-out or the poll tick), and with
// nothing armed it does not wake at all. Time-outs and the poll interval
// count 10 ms cycles of elapsed time, passed in by the worker, so neither the
// pattern of wake-ups nor bytes arriving in between change their length.
//
// Master frame (master -> terminal), one port write:
//
//   +----+------+------+-----+-------+-------+-------+-------+---------+-------+-------+
//   | 01 | addr | kind | seq | lenLo | lenHi | hcrcL | hcrcH | data... | dcrcL | dcrcH |
//   +----+------+------+-----+-------+-------+-------+-------+---------+-------+-------+
//    header CRC over the first six bytes; data and data CRC only when len > 0
//
// Answer frame (terminal -> master): the same header, then by answer kind
//   3 (to a poll): v0 v1 crcL crcH   the poll value; the length field is 0
//   otherwise, len > 0: data... dcrcL dcrcH;  len = 0: nothing
// A kind-4 answer with data is acknowledged with 06 and carries a sequence
// number so a repeat (our 06 was lost) is not stored twice.
#include <cstring>

#include "netm/crc16_arc.h"
#include "netm/netm_state.h"
#include "port/line_wait.h"

namespace dirir {

namespace {

void Add(int32_t& word, uint32_t amount) {
    word = static_cast<int32_t>(static_cast<uint32_t>(word) + amount);
}

void ArmGap(NetmState& m) {
    NetmArmTimeout(m, m.answerGap);
}
void Crc(NetmState& m, uint8_t b) {
    m.runningCrc = Crc16ArcStep(m.runningCrc, b);
}
void ResetHalf(NetmState& m) {
    m.halfFlag = 0;
}

// A time-out inside an answer frame: it stopped half-way.
void AnswerBroken(NetmState& m) {
    RetryOrFail(m, NETM_NO_ANSWER);
}

void AwaitAckByte(NetmState& m, uint8_t b) {
    // No negative acknowledgement exists; anything else is line noise.
    if (b == kAck) EndTransaction(m, NETM_OK);
}
void AwaitAckTimeout(NetmState& m) {
    RetryOrFail(m, NETM_NO_ACK);
}

void AwaitAnswerByte(NetmState& m, uint8_t b) {
    if (b != kFrameStart) return;
    m.runningCrc = Crc16ArcStep(0, b);
    NetmEnterState(m, NetmEngineStateId::kAnswerAddress);
    ArmGap(m);
}
void AwaitAnswerTimeout(NetmState& m) {
    // In a type-3 network a terminal with nothing to say stays silent.
    bool silentIsFine = m.networkType == 3 && m.currentKind == kKindPoll;
    RetryOrFail(m, silentIsFine ? NETM_OK : NETM_NO_ANSWER);
}

void AnswerAddressByte(NetmState& m, uint8_t b) {
    m.answerAddress = b;  // kept, never compared: the address asked is what counts
    Crc(m, b);
    NetmEnterState(m, NetmEngineStateId::kAnswerKind);
    ArmGap(m);
}
void AnswerKindByte(NetmState& m, uint8_t b) {
    m.answerKind = b;
    Crc(m, b);
    NetmEnterState(m, NetmEngineStateId::kAnswerSequence);
    ArmGap(m);
}
void AnswerSequenceByte(NetmState& m, uint8_t b) {
    m.answerSequence = b;
    Crc(m, b);
    NetmEnterState(m, NetmEngineStateId::kAnswerLength);
    ArmGap(m);
}

// The received CRC, low byte first: true once both bytes are in.
bool CrcComplete(NetmState& m, uint8_t b) {
    if (!m.halfFlag) {
        m.receivedCrc = b;
        m.halfFlag = 1;
        ArmGap(m);
        return false;
    }
    m.receivedCrc = static_cast<uint16_t>(m.receivedCrc + 256u * b);
    return true;
}

void AnswerLengthByte(NetmState& m, uint8_t b) {
    Crc(m, b);
    if (!m.halfFlag) {
        m.answerLength = b;
        m.halfFlag = 1;
    } else {
        m.answerLength = static_cast<uint16_t>(m.answerLength + 256u * b);
        m.remaining = m.answerLength;
        NetmEnterState(m, NetmEngineStateId::kHeaderCheck);
    }
    ArmGap(m);
}

void HeaderCheckByte(NetmState& m, uint8_t b) {
    if (!CrcComplete(m, b)) return;
    if (m.receivedCrc != m.runningCrc) {
        // The length cannot be trusted: wait for the line to go quiet.
        m.pendingError = NETM_HEADER_CRC;
        NetmEnterState(m, NetmEngineStateId::kDrain);
        ArmGap(m);
    } else if (m.answerKind == kKindPollValue && m.currentKind == kKindPoll) {
        NetmEnterState(m, NetmEngineStateId::kPollValue);
        ArmGap(m);
    } else if (m.answerLength != 0) {
        NetmEnterState(m, NetmEngineStateId::kAnswerData);
        ArmGap(m);
    } else {
        m.answered = true;
        EndTransaction(m, NETM_OK);
    }
}

void PollValueEnter(NetmState& m) {
    m.runningCrc = 0;
    m.halfFlag = 0;
}
void PollValueByte(NetmState& m, uint8_t b) {
    Crc(m, b);
    if (!m.halfFlag) {
        m.pollValue = b;
        m.halfFlag = 1;  // the time-out is left running here, as the terminals expect
    } else {
        m.pollValue = static_cast<uint16_t>(m.pollValue + 256u * b);
        NetmEnterState(m, NetmEngineStateId::kPollValueCheck);
        ArmGap(m);
    }
}

void PollValueCheckByte(NetmState& m, uint8_t b) {
    if (!CrcComplete(m, b)) return;
    if (m.receivedCrc == m.runningCrc) {
        m.answered = true;
        EndTransaction(m, NETM_OK);
    } else {
        RetryOrFail(m, NETM_DATA_CRC);
    }
}

void ReceiveBufferFull(NetmState& m) {
    m.pendingError = NETM_RX_FULL;
    NetmEnterState(m, NetmEngineStateId::kDrain);
}

void AnswerDataEnter(NetmState& m) {
    m.runningCrc = 0;
    m.dropAnswer = false;
    MsgRing* rx = m.receiveBuffer;
    // Nothing is committed until the data CRC matched, so a message that does
    // not fit leaves the buffer as it was.
    if (RingFree(rx) < 3 || !RingBeginWrite(rx)) return ReceiveBufferFull(m);
    // Its length m = n + 2 has 16 bits: a longer answer cannot be filed.
    if (m.answerLength > 0xFFFFu - 2u) return ReceiveBufferFull(m);
    uint16_t size = static_cast<uint16_t>(m.answerLength + 2u);
    uint8_t header[4] = {static_cast<uint8_t>(size & 0xFF), static_cast<uint8_t>(size >> 8),
                         static_cast<uint8_t>('0' + m.currentAddress / 10),
                         static_cast<uint8_t>('0' + m.currentAddress % 10)};
    for (uint8_t b : header)
        if (!RingPut(rx, b)) return ReceiveBufferFull(m);
}
void AnswerDataByte(NetmState& m, uint8_t b) {
    // After a clear of the receive buffer the answer is still checked and
    // acknowledged, but no longer stored.
    if (!m.dropAnswer && !RingPut(m.receiveBuffer, b)) {
        ReceiveBufferFull(m);
        ArmGap(m);
        return;
    }
    Crc(m, b);
    if (--m.remaining == 0) NetmEnterState(m, NetmEngineStateId::kDataCheck);
    ArmGap(m);
}

void DataCheckByte(NetmState& m, uint8_t b) {
    if (!CrcComplete(m, b)) return;
    if (m.receivedCrc != m.runningCrc) return RetryOrFail(m, NETM_DATA_CRC);
    m.answered = true;
    if (m.answerKind == kKindData) {
        uint8_t& last = m.lastSequenceIn[m.currentAddress];
        if (m.answerSequence != last || m.answerSequence == 0) {
            last = m.answerSequence;
            RingCommitWrite(m.receiveBuffer);
        }
        // A repeat is acknowledged too, or the terminal would send it forever;
        // its write is simply never committed.
        m.line->TxChar(m.port, kAck);
    } else {
        RingCommitWrite(m.receiveBuffer);
    }
    EndTransaction(m, NETM_OK);
}

void DrainByte(NetmState& m, uint8_t) {
    ArmGap(m);
}
void DrainTimeout(NetmState& m) {
    RetryOrFail(m, m.pendingError);
}

using S = NetmEngineStateId;
constexpr NetmEngineHandler kHandlers[] = {
    {S::kReady, "Ready", nullptr, nullptr, nullptr},
    {S::kAwaitAck, "AwaitAck", nullptr, AwaitAckByte, AwaitAckTimeout},
    {S::kAwaitAnswer, "AwaitAnswer", nullptr, AwaitAnswerByte, AwaitAnswerTimeout},
    {S::kAnswerAddress, "AnswerAddress", nullptr, AnswerAddressByte, AnswerBroken},
    {S::kAnswerKind, "AnswerKind", nullptr, AnswerKindByte, AnswerBroken},
    {S::kAnswerSequence, "AnswerSequence", nullptr, AnswerSequenceByte, AnswerBroken},
    {S::kAnswerLength, "AnswerLength", ResetHalf, AnswerLengthByte, AnswerBroken},
    {S::kHeaderCheck, "HeaderCheck", ResetHalf, HeaderCheckByte, AnswerBroken},
    {S::kPollValue, "PollValue", PollValueEnter, PollValueByte, AnswerBroken},
    {S::kPollValueCheck, "PollValueCheck", ResetHalf, PollValueCheckByte, AnswerBroken},
    {S::kAnswerData, "AnswerData", AnswerDataEnter, AnswerDataByte, AnswerBroken},
    {S::kDataCheck, "DataCheck", ResetHalf, DataCheckByte, AnswerBroken},
    {S::kDrain, "Drain", nullptr, DrainByte, DrainTimeout},
};
static_assert(sizeof(kHandlers) / sizeof(kHandlers[0]) == size_t(NetmEngineStateId::kCount));

void UpdateStatistics(NetmState& m, int32_t code) {
    NetmTermInfo& t = m.terms[m.currentAddress];
    t.lastResult = code;
    if (code != NETM_OK) {
        Add(t.failures, 1);
        return;
    }
    switch (m.currentKind) {
        case kKindStatus:
            Add(t.transactions, 1);
            Add(t.dataAnswers, 1);
            Add(t.bytesReceived, m.answerLength);
            break;
        case kKindPoll:
            Add(t.polls, 1);
            if (m.answered && m.answerKind == kKindData) {
                Add(t.dataAnswers, 1);
                Add(t.bytesReceived, m.answerLength);
            } else if (m.answered && m.answerKind == kKindPollValue) {
                t.pollValue = m.pollValue;
            }
            break;
        default:  // messages and attentions
            Add(t.transactions, 1);
            break;
    }
    Add(t.bytesSent, m.currentLength);
}

// Reads the head message's fields; false when the buffer holds no whole
// message (it was cleared, or something other than a submission wrote it).
bool ReadHead(NetmState& m, uint16_t& frameLength) {
    MsgRing* tx = m.sendBuffer;
    if (!RingBeginRead(tx)) return false;
    int address = RingGet(tx), kind = RingGet(tx), lo = RingGet(tx), hi = RingGet(tx);
    if (address < 0 || kind < 0 || lo < 0 || hi < 0) return false;
    uint16_t n = static_cast<uint16_t>(lo | (hi << 8));
    if (address >= kNetmAddresses || n > kNetmMaxData) return false;
    m.currentAddress = static_cast<uint8_t>(address);
    m.currentKind = static_cast<uint8_t>(kind);
    m.currentLength = n;

    uint8_t* f = m.frame;
    f[0] = kFrameStart;
    f[1] = m.currentAddress;
    f[2] = m.currentKind;
    f[3] = m.currentKind == kKindMessage ? m.sequenceOut[m.currentAddress] : 0;
    f[4] = static_cast<uint8_t>(lo);
    f[5] = static_cast<uint8_t>(hi);
    uint16_t crc = Crc16Arc(f, 6);
    f[6] = static_cast<uint8_t>(crc & 0xFF);
    f[7] = static_cast<uint8_t>(crc >> 8);
    frameLength = 8;
    if (n > 0) {
        // The data and its CRC, as stored at submission.
        for (uint16_t i = 0; i < n + 2u; ++i) {
            int b = RingGet(tx);
            if (b < 0) return false;
            f[frameLength++] = static_cast<uint8_t>(b);
        }
    }
    return true;
}

}  // namespace

const NetmEngineHandler& NetmEngineHandlerOf(NetmEngineStateId state) {
    return kHandlers[static_cast<size_t>(state)];
}

NetmEngineStateId NetmCurrentState(const NetmState& m) {
    return m.engineState->id;
}

void NetmEnterState(NetmState& m, NetmEngineStateId state) {
    m.engineState = &kHandlers[static_cast<size_t>(state)];
    if (m.engineState->enter) m.engineState->enter(m);
}

void NetmArmTimeout(NetmState& m, uint16_t cycles) {
    m.timeoutLimit = cycles;
    m.timeoutCounter = 0;
    m.timeoutMs = 0;
    m.timeoutFresh = true;
}

void NetmArmPoll(NetmState& m) {
    m.pollCounter = 0;
    m.pollMs = 0;
    m.pollFresh = true;
}

void NetmDisarmTimeout(NetmState& m) {
    m.timeoutCounter = kNetmNotArmed;
}

void StartNextFrame(NetmState& m) {
    uint16_t frameLength = 0;
    if (!ReadHead(m, frameLength)) {
        // Nothing to send. A head that cannot be read (only a fault elsewhere
        // could write one) cannot be stepped over either: drop the buffer
        // rather than stall the line for good.
        if (RingCount(m.sendBuffer) > 0) RingClear(m.sendBuffer);
        NetmDisarmTimeout(m);
        NetmEnterState(m, NetmEngineStateId::kReady);
        return;
    }
    m.linkStatus = kLinkBusy;
    m.sendCleared = false;
    m.answered = false;

    NetmEngineStateId next;
    uint16_t wait;
    switch (m.currentKind) {
        case kKindStatus:
            next = NetmEngineStateId::kAwaitAnswer;
            wait = kNetmStatusAnswerWait;
            break;
        case kKindPoll:
            next = NetmEngineStateId::kAwaitAnswer;
            wait = m.pollAnswerWait;
            break;
        default:
            next = NetmEngineStateId::kAwaitAck;
            wait = m.ackWait;
            break;
    }
    // The state is current before the frame goes out, so an answer that comes
    // back at once is taken by the right handler.
    NetmEnterState(m, next);
    m.line->TxData(m.port, m.frame, frameLength);
    NetmArmTimeout(m, wait);
    ++m.attempts;
}

void RetryOrFail(NetmState& m, int32_t code) {
    m.terms[m.currentAddress].lastAttempt = code;
    // A message cleared from the send buffer is not sent again.
    if (m.attempts < m.tryLimit && !m.sendCleared) {
        Add(m.terms[m.currentAddress].retries, 1);
        m.line->ClearTx(m.port);
        StartNextFrame(m);
    } else {
        EndTransaction(m, code);
    }
}

void EndTransaction(NetmState& m, int32_t code) {
    // Result first: a reader that sees the new status also sees its result.
    m.lastResult = code;
    m.linkStatus = code != NETM_OK ? kLinkFailed : kLinkDone;
    NetmTransactionSignal(m.port).Announce();
    if (code == NETM_OK && m.currentKind == kKindMessage) {
        uint8_t& sequence = m.sequenceOut[m.currentAddress];
        sequence = sequence == 255 ? 1 : static_cast<uint8_t>(sequence + 1);
    }
    // The message leaves the send buffer, whatever the outcome. After a clear
    // the ring ignores this commit.
    RingCommitRead(m.sendBuffer);
    NetmDisarmTimeout(m);
    m.attempts = 0;
    NetmEnterState(m, NetmEngineStateId::kReady);
    UpdateStatistics(m, code);
    if (RingCount(m.sendBuffer) > 0) StartNextFrame(m);
}

void NetmEngineByte(NetmState& m, uint8_t byte) {
    LockGuard guard(m.lock);
    if (m.engineState->byte) m.engineState->byte(m, byte);
}

void NetmEngineCycle(NetmState& m) {
    LockGuard guard(m.lock);
    if (m.timeoutCounter != kNetmNotArmed) {
        ++m.timeoutCounter;
        if (m.timeoutCounter >= m.timeoutLimit) {
            NetmDisarmTimeout(m);
            if (m.engineState->timeout) m.engineState->timeout(m);
        }
    }
    if (m.pollCounter != kNetmNotArmed) {
        ++m.pollCounter;
        if (m.pollCounter >= m.pollInterval) {
            m.pollCounter = kNetmNotArmed;
            NetmPollTick(m);
        }
    }
}

void NetmWorkerCycle(NetmState& m) {
    // Every byte waiting is handled before the time-outs advance, so a burst
    // of answer data is taken in one cycle. The port is read outside the lock.
    while (m.line->RxCount(m.port) > 0) {
        int32_t c = m.line->RxChar(m.port);
        if (c < 0 || c > 255) break;
        NetmEngineByte(m, static_cast<uint8_t>(c));
    }
    NetmEngineCycle(m);
}

namespace {

std::atomic<int32_t> gLiveWorkers{0};
std::atomic<uint64_t> gWorkerPasses{0};

// Adds the time since the last pass to a running timer (one armed since then
// starts counting at this pass); its whole cycles, kept below "not armed".
uint16_t Credit(uint32_t& ms, bool fresh, uint32_t elapsedMs) {
    if (!fresh) ms = ms + elapsedMs < ms ? UINT32_MAX : ms + elapsedMs;
    const uint32_t cycles = ms / kNetmCycleMs;
    return static_cast<uint16_t>(cycles < kNetmNotArmed ? cycles : kNetmNotArmed - 1u);
}

uint32_t DueIn(bool fresh, uint32_t ms, uint32_t cycles) {
    if (fresh) return 0;
    const uint32_t length = cycles * kNetmCycleMs;
    return length > ms ? length - ms : 0;
}

}  // namespace

void NetmEngineAdvance(NetmState& m, uint32_t elapsedMs) {
    LockGuard guard(m.lock);
    if (m.timeoutCounter != kNetmNotArmed) {
        m.timeoutCounter = Credit(m.timeoutMs, m.timeoutFresh, elapsedMs);
        if (m.timeoutCounter >= m.timeoutLimit) {
            NetmDisarmTimeout(m);
            if (m.engineState->timeout) m.engineState->timeout(m);
        }
    }
    if (m.pollCounter != kNetmNotArmed) {
        m.pollCounter = Credit(m.pollMs, m.pollFresh, elapsedMs);
        if (m.pollCounter >= m.pollInterval) {
            const uint32_t length = uint32_t(m.pollInterval) * kNetmCycleMs;
            const uint32_t late = m.pollMs - length;
            m.pollCounter = kNetmNotArmed;
            NetmPollTick(m);
            // What this pass came late counts towards the next interval, so
            // the ticks keep their pace (a whole interval missed is dropped).
            if (m.pollCounter == 0 && late < length) {
                m.pollMs = late;
                m.pollCounter = static_cast<uint16_t>(late / kNetmCycleMs);
            }
        }
    }
    // Whatever this pass armed counts from this pass on.
    m.timeoutFresh = false;
    m.pollFresh = false;
}

bool NetmWorkerPass(NetmState& m, uint32_t elapsedMs) {
    // Bytes before the timers, as in a fixed cycle, but at most a bounded
    // number: bytes still waiting end the next wait at once.
    bool more = false;
    int32_t taken = 0;
    for (;;) {
        int32_t waiting = m.line->RxCount(m.port);
        if (waiting <= 0) break;
        if (taken == kNetmBytesPerPass) {
            more = true;
            break;
        }
        if (waiting > kNetmBytesPerPass - taken) waiting = kNetmBytesPerPass - taken;
        for (int32_t i = 0; i < waiting; ++i, ++taken) {
            int32_t c = m.line->RxChar(m.port);
            if (c < 0 || c > 255) {
                NetmEngineAdvance(m, elapsedMs);
                return false;
            }
            NetmEngineByte(m, static_cast<uint8_t>(c));
        }
    }
    NetmEngineAdvance(m, elapsedMs);
    return more;
}

uint32_t NetmNextPassMs(NetmState& m) {
    LockGuard guard(m.lock);
    uint32_t next = kWaitForever;
    if (m.timeoutCounter != kNetmNotArmed) {
        const uint32_t due = DueIn(m.timeoutFresh, m.timeoutMs, m.timeoutLimit);
        if (due < next) next = due;
    }
    if (m.pollCounter != kNetmNotArmed) {
        const uint32_t due = DueIn(m.pollFresh, m.pollMs, m.pollInterval);
        if (due < next) next = due;
    }
    return next;
}

void NetmKick(NetmState& m) {
    m.wake.Set();
}

int32_t NetmLiveWorkers() {
    return gLiveWorkers.load();
}

uint64_t NetmWorkerPasses() {
    return gWorkerPasses.load(std::memory_order_relaxed);
}

void NetmWorkerMain(int32_t port) {
    NetmState* m = NetmFind(port);
    if (!m) return;
    gLiveWorkers.fetch_add(1);
    if (FixedCycleEngines()) {
        do {
            gWorkerPasses.fetch_add(1, std::memory_order_relaxed);
            NetmWorkerCycle(*m);
        } while (!m->stopEvent.Wait(kNetmCycleMs));
    } else {
        uint32_t last = TickCount();
        for (;;) {
            const uint32_t now = TickCount();
            gWorkerPasses.fetch_add(1, std::memory_order_relaxed);
            const bool more = NetmWorkerPass(*m, now - last);
            last = now;
            // A kick from here on ends the wait below; one made before is
            // seen by NetmNextPassMs.
            m->wake.Clear();
            if (m->stopEvent.IsSet()) break;
            WaitOnLine(port, m->wake, more ? 0 : NetmNextPassMs(*m));
            if (m->stopEvent.IsSet()) break;
        }
    }
    gLiveWorkers.fetch_sub(1);
}

}  // namespace dirir
