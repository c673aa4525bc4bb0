// MsgRing: a fixed-capacity byte ring carrying whole messages between a
// host thread and a worker thread, written and read as transactions.
//
//   read head          write head       write cursor
//      |  committed bytes  |  open write   |
//   ---[===================][~~~~~~~~~~~~~~]-------
//      |<----- used ------>|<- write count->|
//
// Only a commit makes written bytes visible, or frees read bytes. Beginning a
// transaction again abandons the open one. The ring knows bytes and a count
// of messages; the owners decide the layout of a message.
//
// A transaction that was open when RingClear ran is dead: its puts and gets
// fail and its commit is ignored, so a clear during a transaction never
// counts a message or frees bytes that are no longer there.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/platform.h"

namespace dirir {

struct MsgRing {
    uint32_t writeHead;
    uint32_t writeCursor;
    uint32_t writeCount;
    uint32_t readHead;
    uint32_t readCursor;
    uint32_t readCount;
    std::atomic<uint32_t> used;
    uint32_t capacity;
    std::atomic<int32_t> messageCount;
    RecursiveLock lock;
    uint8_t* data;
    bool writeOpen;  // a write was begun and is neither committed nor cleared
    bool readOpen;
};

MsgRing* RingCreate(uint32_t capacity);
void RingDestroy(MsgRing* ring);

uint32_t RingCapacity(const MsgRing* ring);
uint32_t RingUsed(const MsgRing* ring);
int32_t RingCount(const MsgRing* ring);
uint32_t RingFree(const MsgRing* ring);

void RingClear(MsgRing* ring);

int RingBeginWrite(MsgRing* ring);           // 1 begun, 0 ring full
int RingPut(MsgRing* ring, uint8_t byte);    // 1 stored, 0 no room
void RingCommitWrite(MsgRing* ring);

int RingBeginRead(MsgRing* ring);            // 1 begun, 0 ring empty
int RingGet(MsgRing* ring);                  // 0..255, or -2 when every committed byte was got
void RingCommitRead(MsgRing* ring);

}  // namespace dirir
