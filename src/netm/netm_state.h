// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The network master's record, its table and the internal operations other
// parts of the master build on (the remote commands, the file transfers, the
// tests). One NetmState per open master; the master table holds 384 slots,
// one per port index.
//
// Locking: the master's lock (NetmState::lock, recursive) guards the link
// engine, message submission together with the start of the next frame, the
// reading of received messages and the terminal records. A ring's own lock is
// only ever taken inside it. The worker takes the master's lock for each
// event it delivers; nothing holds it while waiting for the line.
//
// Queued message (send buffer):  addr kind lenLo lenHi [data... crcLo crcHi]
//   4 bytes without data, n + 6 with data; the data CRC is computed once, at
//   submission.
// Received message (receive buffer):  mLo mHi d1 d0 data...
//   m = n + 2; d1 d0 are the address asked, as two ASCII digits, tens first.
#pragma once

#include <atomic>
#include <cstdint>

#include "DIRir32.h"
#include "common/msg_ring.h"
#include "common/platform.h"
#include "common/record_slot.h"
#include "port/line.h"

namespace dirir {

constexpr int32_t kNetmPorts = 384;
constexpr int32_t kNetmAddresses = 33;      // terminal addresses 0..32
constexpr uint16_t kNetmMaxData = 1014;     // data bytes of one frame
constexpr uint16_t kNetmFrameMax = 1024;    // one frame, header and CRCs included
constexpr uint16_t kNetmNotArmed = 0xFFFF;  // time-out or poll counter at rest
constexpr uint16_t kNetmStatusAnswerWait = 50;
constexpr uint32_t kNetmCycleMs =
    10;  // a worker cycle: time-outs and the poll interval count these
// Bytes one worker pass takes before it runs the timers and looks at its stop
// event again: more than a whole frame, so an answer is still taken at once,
// but a peer that never stops sending cannot hold the worker.
constexpr int32_t kNetmBytesPerPass = 1100;

// Message kinds on the line (master frames and queued messages).
enum NetmKind : uint8_t {
    kKindStatus = 0,
    kKindPoll = 1,
    kKindMessage = 2,
    kKindPollValue = 3,  // answer kind: a 16-bit poll value follows the header
    kKindData = 4,       // answer kind: data with a sequence number, acknowledged
    kKindAttention = 5,
};

constexpr uint8_t kFrameStart = 0x01;
constexpr uint8_t kAck = 0x06;

// Link status.
enum NetmLinkStatus : int32_t {
    kLinkIdle = 0,    // nothing sent since open
    kLinkBusy = 1,    // a transaction is in progress
    kLinkDone = 2,    // the last transaction succeeded
    kLinkFailed = 3,  // the last transaction failed
};

struct NetmState;

// The link engine is a table of state handlers; the current one receives the
// three events. A null entry does nothing.
enum class NetmEngineStateId : uint8_t {
    kReady,
    kAwaitAck,
    kAwaitAnswer,
    kAnswerAddress,
    kAnswerKind,
    kAnswerSequence,
    kAnswerLength,
    kHeaderCheck,
    kPollValue,
    kPollValueCheck,
    kAnswerData,
    kDataCheck,
    kDrain,
    kCount
};

struct NetmEngineHandler {
    NetmEngineStateId id;
    const char* name;
    void (*enter)(NetmState& master);
    void (*byte)(NetmState& master, uint8_t byte);
    void (*timeout)(NetmState& master);
};

struct NetmState {
    int32_t port;
    int32_t rate;
    MsgRing* sendBuffer;
    MsgRing* receiveBuffer;
    int32_t networkType;  // 1..3; type 3: an unanswered poll is a success
    int32_t tryLimit;     // 1..10 sends of one message
    NetmTermInfo terms[kNetmAddresses];
    // Read without the lock by the status queries and QVnetmWaitCom.
    std::atomic<int32_t> linkStatus;
    std::atomic<int32_t> lastResult;
    int32_t attempts;

    // The transaction in progress.
    uint8_t currentAddress;
    uint8_t currentKind;
    uint8_t sequenceOut[kNetmAddresses];  // next sequence of a kind-2 message
    uint16_t currentLength;

    // The answer frame being received.
    int32_t halfFlag;  // first byte of a two-byte field has arrived
    uint8_t answerAddress;
    uint8_t answerKind;
    uint8_t answerSequence;
    uint8_t lastSequenceIn[kNetmAddresses];  // of the last accepted kind-4 answer
    uint16_t answerLength;
    uint16_t remaining;
    uint16_t pollValue;
    uint16_t runningCrc;
    uint16_t receivedCrc;
    int32_t pendingError;  // reported once the line has gone quiet

    ManualResetEvent stopEvent;
    WorkerThread worker;
    // Ends the worker's wait on the line: set with the stop event and by a
    // kick (a submission or poll start from another thread, a clear).
    WakeEvent wake;

    // Polling.
    int32_t pollCursor;     // address whose turn it is; 0 = none
    int32_t pollRemaining;  // polls still due to the cursor
    int32_t pollWeights[kNetmAddresses];
    uint16_t pollCounter;  // cycles since the last poll tick; kNetmNotArmed = stopped
    uint16_t pollInterval;

    uint16_t timeoutCounter;  // cycles since armed; kNetmNotArmed = none
    uint16_t timeoutLimit;
    // Elapsed time behind the two counters (the worker passes it in), and
    // whether the time-out / the poll interval was armed since the last pass:
    // its time then counts from that pass on, not from before it.
    uint32_t timeoutMs;
    uint32_t pollMs;
    bool timeoutFresh;
    bool pollFresh;
    const NetmEngineHandler* engineState;

    // Time-outs in worker cycles.
    uint16_t ackWait;         // 1: after a message or attention
    uint16_t answerGap;       // 2: between answer bytes, and the quiet line
    uint16_t pollAnswerWait;  // 3: for the first byte of a poll's answer

    RecursiveLock lock;

    // -- beyond the documented record --
    // Holders of the record: the master table, the worker, each call in
    // progress. The last one to let go frees it (NetmRelease).
    std::atomic<int32_t> refs;
    std::atomic<bool> closed;  // QVnetmClose has begun: nothing new is sent
    // The master's port (the port layer's line; a test's or fuzzer's own), and
    // whether it failed at its last use (a write, read or purge error: a
    // hang-up, a reset) with no write gone out since.
    Line* line;
    std::atomic<bool> lineFailed;
    bool answered;                 // the transaction in progress has had a valid answer
    bool sendCleared;              // the send buffer was cleared during this transaction
    bool dropAnswer;               // the receive buffer was cleared while this answer was stored
    uint8_t frame[kNetmFrameMax];  // the frame being sent, built in one piece
};

// ---- master table -------------------------------------------------------

// Record and both buffers with the defaults of an open master, engine Ready,
// nothing armed, not in the table, no worker, one holder (the caller).
// Null when memory is short. QVnetmOpen uses it; tests use it to drive an
// engine over their own line.
NetmState* NetmCreate(int32_t port, int32_t rate, uint32_t sendBufferSize,
                      uint32_t receiveBufferSize, int32_t networkType, int32_t tryLimit,
                      Line* line);
// Frees what NetmCreate made at once. Nothing else may hold it any more.
void NetmDestroy(NetmState* master);

using NetmSlot = RecordSlot<NetmState, NetmDestroy>;
using NetmHold = RecordHold<NetmSlot, NetmState>;
// Lets go of one hold; the last holder frees the record.
void NetmRelease(NetmState* master);

// Whether a master is open on a port index (no hold is taken: only a test).
NetmState* NetmFind(int32_t port);
// The master open on a port index with a hold taken (NetmRelease), or null.
NetmState* NetmAcquire(int32_t port);
// 0 with master holding the port's master, or -2 (index outside 0..383) or
// -105 (no master). The record stays alive while the hold does, even when
// the master is closed meanwhile.
int32_t NetmLookup(int32_t port, NetmHold& master);

// Puts a record made by NetmCreate into an empty slot (the slot takes over
// the creator's hold), without a port or a worker, so the exports reach it
// (tests drive its engine themselves). False when the index is bad or the
// slot taken. NetmUninstall empties the slot again and hands the record and
// the slot's hold back; lookups in flight have taken their own by then.
bool NetmInstall(int32_t port, NetmState* master);
NetmState* NetmUninstall(int32_t port);

// ---- submission ---------------------------------------------------------

// Queues one message and starts it when the line is free: 0, -107 (address
// outside 0..32), -106 (null data with length > 0), -108 (more than 1014
// data bytes), -109 (not enough room; nothing written). Takes the master's
// lock; safe from any thread. The outcome comes later through the link status
// and last result (QVnetmWaitCom).
int32_t SubmitMessage(NetmState& master, int32_t address, uint8_t kind, const uint8_t* data,
                      uint16_t length);

// ---- engine, every call with the master's lock held ----------------------
// transaction.cpp: frames out, retries, the end of a transaction;
// answer_states.cpp: the handlers that take an answer apart.

void StartNextFrame(NetmState& master);
void RetryOrFail(NetmState& master, int32_t code);
void EndTransaction(NetmState& master, int32_t code);
void NetmEnterState(NetmState& master, NetmEngineStateId state);
NetmEngineStateId NetmCurrentState(const NetmState& master);
const NetmEngineHandler& NetmEngineHandlerOf(NetmEngineStateId state);
void NetmArmTimeout(NetmState& master, uint16_t cycles);
void NetmDisarmTimeout(NetmState& master);
// Polling runs again from zero: the next tick comes one poll interval later.
void NetmArmPoll(NetmState& master);
// The poll tick (poll_tick.cpp): choose the next terminal by weight, queue its poll.
void NetmPollTick(NetmState& master);
// Ends the transaction in progress with -119 when the line has failed (the
// worker runs it every pass): a dead line is told apart from a silent terminal.
void NetmCheckLine(NetmState& master);

// ---- events, each taking the master's lock --------------------------------

void NetmEngineByte(NetmState& master, uint8_t byte);
// Bytes in the order they came, one at a time, under one take of the lock.
void NetmEngineBytes(NetmState& master, const uint8_t* bytes, int32_t n);

// The master's calls on its line (the result of the port layer's call); each
// notes whether the port failed, for NetmCheckLine.
int32_t NetmLineWrite(NetmState& master, const uint8_t* data, uint16_t length);
int32_t NetmLineRead(NetmState& master, uint8_t* buffer, uint32_t n);

// ---- the worker (netm_worker.cpp) -----------------------------------------

// The timers by elapsed time: the armed time-out fires once
// timeout-limit x 10 ms have passed since it was armed, the poll tick once
// poll-interval x 10 ms have passed since the last; elapsedMs is the time
// since the previous pass, however the passes fall.
void NetmEngineAdvance(NetmState& master, uint32_t elapsedMs);
// One pass of the worker that waits on the line: the bytes waiting, at most
// kNetmBytesPerPass in one read (none when read is false: the line was quiet),
// then NetmEngineAdvance. True when the read was full (bytes may be left).
bool NetmWorkerPass(NetmState& master, uint32_t elapsedMs, bool read = true);
// Milliseconds the worker may sleep before its next pass is due (0: at once;
// kWaitForever when nothing is armed).
uint32_t NetmNextPassMs(NetmState& master);
// Ends the worker's current wait, after a change it must see (a timer armed
// from another thread, new work).
void NetmKick(NetmState& master);

// The worker thread's routine (started with the port index).
void NetmWorkerMain(int32_t port);
// Workers running now, in every master (for tests of their end), and the
// passes all of them have made since load (for the benchmarks).
int32_t NetmLiveWorkers();
uint64_t NetmWorkerPasses();

// Announced at the end of every transaction, and when the master closes, so
// QVnetmWaitCom waits for the end rather than looking at intervals. Per port
// index and never freed: a waiter may outlive the record.
ChangeSignal& NetmTransactionSignal(int32_t port);

// Test hooks: how long QVnetmClose waits for the worker (5000 ms; 0 restores
// that), and the line the masters opened from now on use (null: the port's).
void NetmSetWorkerJoinLimit(uint32_t milliseconds);
void NetmSetLineForMasters(Line* line);
// Records made by NetmCreate and not yet freed.
int32_t NetmLiveRecords();

}  // namespace dirir
