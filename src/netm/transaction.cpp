// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The transaction control of the link engine: a message from the head of the
// send buffer out as one master frame, its retries, and its end with the
// terminal's statistics; the master's calls on its line, which note whether
// the port has failed. Every call runs with the master's lock held.
//
// Master frame (master -> terminal), one port write:
//
//   +----+------+------+-----+-------+-------+-------+-------+---------+-------+-------+
//   | 01 | addr | kind | seq | lenLo | lenHi | hcrcL | hcrcH | data... | dcrcL | dcrcH |
//   +----+------+------+-----+-------+-------+-------+-------+---------+-------+-------+
//    header CRC over the first six bytes; data and data CRC only when len > 0
#include "netm/crc16_arc.h"
#include "netm/netm_state.h"

namespace dirir {

namespace {

void Add(int32_t& word, uint32_t amount) {
    word = static_cast<int32_t>(static_cast<uint32_t>(word) + amount);
}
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

// A failed call marks the line failed; a write that goes out marks it working.
int32_t Note(NetmState& m, int32_t rc, bool wrote) {
    if (rc < 0)
        m.lineFailed = true;
    else if (wrote)
        m.lineFailed = false;
    return rc;
}

}  // namespace

int32_t NetmLineWrite(NetmState& m, const uint8_t* data, uint16_t length) {
    return Note(m, m.line->Write(m.port, data, length), true);
}

int32_t NetmLineRead(NetmState& m, uint8_t* buffer, uint32_t n) {
    return Note(m, m.line->ReadWaiting(m.port, buffer, n), false);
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
    NetmLineWrite(m, m.frame, frameLength);
    NetmArmTimeout(m, wait);
    ++m.attempts;
}

void RetryOrFail(NetmState& m, int32_t code) {
    m.terms[m.currentAddress].lastAttempt = code;
    // A message cleared from the send buffer is not sent again.
    if (m.attempts < m.tryLimit && !m.sendCleared) {
        Add(m.terms[m.currentAddress].retries, 1);
        Note(m, m.line->ClearTx(m.port), false);
        StartNextFrame(m);
    } else {
        EndTransaction(m, code);
    }
}

void EndTransaction(NetmState& m, int32_t code) {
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
    // Published last: a host that sees the transaction ended (QVnetmWaitCom
    // returns at once) finds the message gone from the send buffer. Result
    // before status: a reader that sees the new status also sees its result.
    m.lastResult = code;
    m.linkStatus = code != NETM_OK ? kLinkFailed : kLinkDone;
    NetmTransactionSignal(m.port).Announce();
    if (RingCount(m.sendBuffer) > 0) StartNextFrame(m);
}

void NetmCheckLine(NetmState& m) {
    LockGuard guard(m.lock);
    if (m.linkStatus != kLinkBusy || !m.lineFailed) return;
    m.terms[m.currentAddress].lastAttempt = NETM_LINE_FAILED;
    // Not sent again: every try would fail the same way. The next message
    // goes on, and ends the same way while the line stays dead.
    EndTransaction(m, NETM_LINE_FAILED);
}

}  // namespace dirir
