// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The radio link: one RFnetState per open link, found through a table of 384
// slots by port index, and the internal operations the RFnet exports share.
//
// The link engine never calls the port layer directly: every port call goes
// through the record's line, so tests and fuzzers can drive a record with a
// line of their own and capture what it writes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "common/msg_ring.h"
#include "common/platform.h"
#include "port/line.h"
#include "rfnet/radio_timer.h"
#include "common/record_slot.h"

namespace dirir {

// The line every new link uses: the port layer's unless a test set another.
// nullptr restores the port layer's. Only while no link is opening.
void SetLineForLinks(Line* line);
Line& LineForLinks();

// The radio's line settings: 8 data bits, one stop bit, no parity or flow
// control, at the given rate; opened with 512-byte queues.
inline LineSettings RadioLineSettings(int32_t rate) {
    return LineSettings{rate, 8, 1, 0, 0, 0};
}
constexpr int32_t kRadioQueueSize = 512;

constexpr int kRadioPorts = 384;
constexpr int kMaxTxFrame = 1024;   // a data frame the host sends, header and CRC included
constexpr int kFrameOverhead = 12;  // "M" "D" seq(2) length(4) ... CRC(4)
constexpr int kAckFrameSize = 8;    // "M" type seq(2) CRC(4)
constexpr int kMaxRxData = 540;     // largest data frame accepted
constexpr int kRxDataArea = 550;
constexpr int kReplyStoreSize = 512;
constexpr uint16_t kAckCycles = 100;        // ack timer counts up to this
constexpr uint16_t kReplyCycles = 100;      // reply timer after a command is queued
constexpr uint16_t kAfterSendCycles = 100;  // receive timer after a data frame went out
constexpr uint16_t kByteCycles = 20;        // receive timer between bytes of a frame

// Reply kinds: what a text that arrives in a data frame is.
enum ReplyKind : int32_t {
    kKindUnknown = -1,
    kKindVersion = 1,      // "RV"
    kKindTxMsg = 2,        // "TM"
    kKindTxPing = 3,       // "TP"
    kKindSetConfig = 4,    // "CP"
    kKindGetConfig = 5,    // "VP"
    kKindTermInfo = 6,     // "RTS"
    kKindTermClear = 7,    // "ITS"
    kKindRepInfo = 8,      // "RRS"
    kKindRepClear = 9,     // "IRS"
    kKindSetRadio = 10,    // "CR"
    kKindGetRadio = 11,    // "VR"
    kKindRxMsg = 12,       // "RM"
    kKindMsgDone = 13,     // "MT"
    kKindMsgFailed = 14,   // "ETM"
    kKindPong = 15,        // "PR"
    kKindPingFailed = 16,  // "ETP"
    kKindEvent = 17,       // "EV"
};

enum TransmitState : int32_t {
    kTxIdle = 0,
    kTxAwaitingAck = 1,
    kTxAcknowledged = 2,
    kTxFailed = 3,
};

enum class RxEvent { kEnter, kByte, kTimeout };

struct RFnetState;
using ReceiveHandler = void (*)(RFnetState& link, RxEvent event, uint8_t byte);

// Command status while a reply is pending.
constexpr int32_t kStatusPending = -2;

struct RFnetState {
    int32_t port;
    int32_t rate;  // as an unsigned 16-bit value
    MsgRing* sendBuffer;
    MsgRing* receiveBuffer;
    MsgRing* replyStore;
    int32_t transmissionLimit;

    // Transmit side: written under the lock; the worker's receive machine
    // reads the sequence and sets the ack outcome without it.
    std::atomic<uint8_t> pendingKind;
    std::atomic<uint8_t> transmitSeq;
    std::atomic<int32_t> transmitState;
    int32_t transmissions;
    RadioTimer ackTimer;
    RadioTimer replyTimer;
    std::atomic<uint8_t> ackOutcome;  // 0, 'A' or 'N'
    // The head of the send buffer went out under the current sequence; a
    // send-buffer clear drops it, so the frame's conclusion removes nothing.
    bool headSent;

    // Receive side: the worker's alone.
    uint8_t rxType;
    uint8_t rxSeq;
    uint8_t lastAcceptedSeq;
    uint16_t rxLength;
    uint16_t remaining;
    uint16_t computedCrc;
    uint16_t receivedCrc;
    uint8_t rxData[kRxDataArea];
    uint16_t dataPos;
    RadioTimer receiveTimer;
    ReceiveHandler receiveHandler;

    // 0 at open; -2 pending; -1 no reply or unrecognised text; -511 the line
    // failed; else the kind.
    std::atomic<int32_t> commandStatus;
    // The port failed at its last use (a write, count or read error) and no
    // data frame has been written since: the pending command ends with -511.
    std::atomic<bool> lineFailed;

    // The worker's: the time of the pass that takes the bytes (the receiver
    // arms its timer from it), and when a negative acknowledgement whose
    // resend the port refused is tried again (one radio cycle later).
    uint32_t passTime;
    uint32_t nakRetryAt;
    bool nakRetryWaiting;
    // Times the worker came out of its wait (a test and bench hook).
    std::atomic<uint32_t> wakeUps;

    ManualResetEvent stopEvent;
    // Ends the worker's wait: set with the stop event, and by every command
    // queued (it arms the reply timer, and a frame's timers).
    WakeEvent wake;
    WorkerThread worker;
    RecursiveLock lock;
    Line* line;

    uint8_t txFrame[kMaxTxFrame];  // data frames are built here, under the lock

    // Holders of the record: the link table, the worker, each call in
    // progress; the last one to let go frees it (ReleaseLink).
    std::atomic<int32_t> refs;
};

// Creates a record in its state at open, with its three buffers; nullptr
// when memory is short (nothing stays allocated). Not entered in any slot.
RFnetState* CreateLinkRecord(int32_t port, int32_t rate, uint32_t sendSize, uint32_t receiveSize,
                             int32_t transmissionLimit, Line* line);
// Frees the record and its buffers at once. Nothing else may hold it.
void DestroyLinkRecord(RFnetState* link);

using LinkSlot = RecordSlot<RFnetState, DestroyLinkRecord>;
using LinkHold = RecordHold<LinkSlot, RFnetState>;
// Lets go of one hold (CreateLinkRecord gives its caller one); the last
// holder frees the record.
void ReleaseLink(RFnetState* link);
// Records made by CreateLinkRecord and not yet freed (for tests).
int32_t LiveLinkRecords();

// The radio link table. Lookups take a hold, so closing a link never frees
// the record under a call in progress on another thread or under its worker.
RFnetState* FindLink(int32_t port);     // no hold: only whether the slot is used
RFnetState* AcquireLink(int32_t port);  // with a hold (ReleaseLink), or nullptr
// Puts the record in an empty slot, which takes over the creator's hold;
// false when the slot is taken.
bool ClaimSlot(int32_t port, RFnetState* link);
// Empties the slot and hands its hold to the caller (nullptr: empty).
RFnetState* EmptySlot(int32_t port);

// Looks up an open link for an export: 0 with link holding it, or -500 / -504.
int32_t CheckLink(int32_t port, LinkHold& link);

// Transmit side (frames.cpp).
int32_t QueueCommand(RFnetState& link, int32_t kind, const uint8_t* text, uint32_t length);
void SendHead(RFnetState& link);
void FinishFrame(RFnetState& link, bool acknowledged);
void RetryOrGiveUp(RFnetState& link);
void SuperviseAck(RFnetState& link, uint32_t now);
void SendAck(RFnetState& link, uint8_t type);
// Empties the send buffer; the frame on the air, if any, is forgotten.
void ClearSendBuffer(RFnetState& link);
// Records a port result: a failure marks the line failed and ends the pending
// command with -511; a write that went out marks it working. Under the lock
// or not (the worker's reads). Returns result.
int32_t NoteLineResult(RFnetState& link, int32_t result, bool wrote);

// Receive side (receive_machine.cpp, reply_routing.cpp).
void ReceiveReset(RFnetState& link);  // receive handler := Idle
bool ReceiverIdle(const RFnetState& link);
void ReceiveByte(RFnetState& link, uint8_t byte);
void ReceiveTimeout(RFnetState& link);
int32_t ClassifyReply(const uint8_t* text, std::size_t length);
void DeliverFrame(RFnetState& link, const uint8_t* data, std::size_t length);
// Copies the stored reply (at most 512 bytes); returns its length.
std::size_t CopyReply(RFnetState& link, uint8_t* out, std::size_t capacity);

// Opening (open_close.cpp): the plain-text dialogue, straight on the port.
bool SendAndExpect(RFnetState& link, const char* command, const char* expected);
int32_t InitBaseStation(RFnetState& link);  // 0, or -518
// How long closing waits for the worker: 5000 ms; 0 restores that. Tests
// shorten it to show a worker that does not end.
void SetWorkerJoinLimit(uint32_t milliseconds);

// Worker (radio_worker.cpp).
// One pass at the port's clock: the bytes waiting (a bounded number; none
// when read is false, after a quiet wait), the timers that have run out, the
// acknowledgement supervision, in this order. Returns true and sets
// *deadline when a timer (or a standing negative acknowledgement) needs the
// worker again at that time.
bool RadioPass(RFnetState& link, uint32_t* deadline, bool read = true);
void RadioWorker(int32_t port);

}  // namespace dirir
