// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The answer states of the link engine: a table of handlers, the current
// one receiving the bytes of a terminal's answer and the armed time-out.
// Every call runs with the master's lock held.
//
// Answer frame (terminal -> master):
//
//   +----+------+------+-----+-------+-------+-------+-------+---------+-------+-------+
//   | 01 | addr | kind | seq | lenLo | lenHi | hcrcL | hcrcH | data... | dcrcL | dcrcH |
//   +----+------+------+-----+-------+-------+-------+-------+---------+-------+-------+
//    header CRC over the first six bytes; then by answer kind
//   3 (to a poll): v0 v1 crcL crcH   the poll value; the length field is 0
//   otherwise, len > 0: data... dcrcL dcrcH;  len = 0: nothing
// A kind-4 answer with data is acknowledged with 06 and carries a sequence
// number so a repeat (our 06 was lost) is not stored twice.
#include "netm/crc16_arc.h"
#include "netm/netm_state.h"

namespace dirir {

namespace {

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
        NetmLineWrite(m, &kAck, 1);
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

void NetmEngineBytes(NetmState& m, const uint8_t* bytes, int32_t n) {
    LockGuard guard(m.lock);
    for (int32_t i = 0; i < n; ++i)
        if (m.engineState->byte) m.engineState->byte(m, bytes[i]);
}

void NetmEngineByte(NetmState& m, uint8_t byte) {
    NetmEngineBytes(m, &byte, 1);
}

}  // namespace dirir
