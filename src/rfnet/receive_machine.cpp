// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The receiver of the radio link: six states, fed one byte at a time by the
// worker (or a test), with a time-out between bytes.
#include "rfnet/crc16_xmodem.h"
#include "rfnet/hex_fields.h"
#include "rfnet/rfnet_state.h"

namespace dirir {

namespace {
// The states hand over to one another in a ring, and GoTo calls and TakeHexDigit need Idle before
// its body appears, so all six are declared first. A frame runs Idle, Type, Sequence, then for 'D'
// also Length and Data, then Check and back to Idle.
void Idle(RFnetState& link, RxEvent event, uint8_t byte);
void Type(RFnetState& link, RxEvent event, uint8_t byte);
void Sequence(RFnetState& link, RxEvent event, uint8_t byte);
void Length(RFnetState& link, RxEvent event, uint8_t byte);
void Data(RFnetState& link, RxEvent event, uint8_t byte);
void Check(RFnetState& link, RxEvent event, uint8_t byte);

// The handler is stored before its entry call, which sets that state's digit or byte count and
// clears its field. A jump made without this would carry on with the last state's count.
void GoTo(RFnetState& link, ReceiveHandler next) {
    link.receiveHandler = next;
    next(link, RxEvent::kEnter, 0);
}

// Counted from the pass that took the byte.
void Arm(RFnetState& link) {
    // With kByteCycles at 20 and 40 ms a cycle, a gap of 800 ms gives up the frame.
    link.receiveTimer.Arm(kByteCycles, link.passTime);
}

// Every state but Idle gives up the frame on a time-out.
bool TimedOut(RFnetState& link, RxEvent event) {
    if (event != RxEvent::kTimeout) return false;
    GoTo(link, Idle);
    return true;
}

// One hex digit of a field sent most significant first; false (the frame
// given up) when the byte is no hex digit.
template <typename Field>
bool TakeHexDigit(RFnetState& link, uint8_t byte, Field& field) {
    int digit = HexDigitValue(byte);
    if (digit < 0) {
        GoTo(link, Idle);
        return false;
    }
    // "021C" builds up as 0, 2, 33, 540; the field's type must be wide enough for the digits its
    // state asks for.
    field = static_cast<Field>(field * 16 + digit);
    link.remaining--;
    return true;
}

// Time-outs are ignored here, so the timer may stay armed when a frame ends or is dropped.
void Idle(RFnetState& link, RxEvent event, uint8_t byte) {
    if (event == RxEvent::kByte && byte == 'M') {
        GoTo(link, Type);
        Arm(link);
    }
}

void Type(RFnetState& link, RxEvent event, uint8_t byte) {
    // Entry also lands here, and TimedOut lets it pass without effect.
    if (event != RxEvent::kByte) {
        TimedOut(link, event);
        return;
    }
    if (byte == 'A' || byte == 'N' || byte == 'D') {
        link.rxType = byte;
        // The check sum starts afresh with the type; the leading 'M' is not part of it.
        link.computedCrc = Crc16Update(0, byte);
        GoTo(link, Sequence);
        Arm(link);
    } else {
        GoTo(link, Idle);
    }
}

void Sequence(RFnetState& link, RxEvent event, uint8_t byte) {
    if (event == RxEvent::kEnter) {
        link.remaining = 2;
        link.rxSeq = 0;
        return;
    }
    if (TimedOut(link, event) || !TakeHexDigit(link, byte, link.rxSeq)) return;
    Arm(link);
    if (link.remaining > 0) return;
    // The decoded number goes into the check sum, not its two hex characters.
    link.computedCrc = Crc16Update(link.computedCrc, link.rxSeq);
    GoTo(link, link.rxType == 'D' ? Length : Check);
}

void Length(RFnetState& link, RxEvent event, uint8_t byte) {
    if (event == RxEvent::kEnter) {
        link.remaining = 4;
        link.rxLength = 0;
        return;
    }
    if (TimedOut(link, event) || !TakeHexDigit(link, byte, link.rxLength)) return;
    Arm(link);
    if (link.remaining > 0) return;
    if (link.rxLength > kMaxRxData) {
        GoTo(link, Idle);  // dropped without an answer
        return;
    }
    // Low byte first, though the digits arrive high byte first: "0102" adds 02, then 01.
    link.computedCrc = Crc16Update(link.computedCrc, static_cast<uint8_t>(link.rxLength & 0xFF));
    link.computedCrc = Crc16Update(link.computedCrc, static_cast<uint8_t>(link.rxLength >> 8));
    link.dataPos = 0;
    // An empty frame must skip Data, where the first byte would wrap the count from 0 to 65535.
    GoTo(link, link.rxLength == 0 ? Check : Data);
}

void Data(RFnetState& link, RxEvent event, uint8_t byte) {
    if (event == RxEvent::kEnter) {
        link.remaining = link.rxLength;
        return;
    }
    if (TimedOut(link, event)) return;
    link.computedCrc = Crc16Update(link.computedCrc, byte);
    if (link.dataPos < kMaxRxData) link.rxData[link.dataPos++] = byte;
    link.remaining--;
    Arm(link);
    if (link.remaining == 0) GoTo(link, Check);
}

// An 'A' or 'N' counts only with a good check sum and the sequence now being sent; anything else
// leaves ackOutcome alone. RadioPass calls SuperviseAck after the bytes are taken, so it sees the
// outcome in the same pass.
void Conclude(RFnetState& link) {
    bool good = link.computedCrc == link.receivedCrc;
    if (link.rxType != 'D') {
        if (good && link.rxSeq == link.transmitSeq) link.ackOutcome = link.rxType;
        return;
    }
    if (!good) {
        SendAck(link, 'N');
        return;
    }
    // Sequence 0 is exempt from the repeat test, so each good frame carrying it is delivered.
    if (link.rxSeq != 0 && link.rxSeq == link.lastAcceptedSeq) {
        SendAck(link, 'A');  // a repeat: its first copy was delivered
        return;
    }
    // dataPos is at most 540 and the area holds 550, so the terminator fits.
    link.rxData[link.dataPos] = 0;
    DeliverFrame(link, link.rxData, link.dataPos);
    link.lastAcceptedSeq = link.rxSeq;
    SendAck(link, 'A');
}

void Check(RFnetState& link, RxEvent event, uint8_t byte) {
    if (event == RxEvent::kEnter) {
        link.remaining = 4;
        link.receivedCrc = 0;
        return;
    }
    if (TimedOut(link, event) || !TakeHexDigit(link, byte, link.receivedCrc)) return;
    if (link.remaining > 0) {
        Arm(link);
        return;
    }
    Conclude(link);
    GoTo(link, Idle);
}
}  // namespace

void ReceiveReset(RFnetState& link) {
    // No entry call is needed, as Idle does nothing on entry.
    link.receiveHandler = Idle;
}

bool ReceiverIdle(const RFnetState& link) {
    return link.receiveHandler == Idle;
}

void ReceiveByte(RFnetState& link, uint8_t byte) {
    link.receiveHandler(link, RxEvent::kByte, byte);
}

// RadioPass calls this after reading, so bytes taken in that pass have already re-armed the timer.
void ReceiveTimeout(RFnetState& link) {
    link.receiveHandler(link, RxEvent::kTimeout, 0);
}

}  // namespace dirir
