// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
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
// Hosts may sleep until a message is there (RingWaitMessage): every commit
// of a write wakes them, and so does RingWakeWaiters (the owner closing).
//
// A transaction that was open when RingClear ran is dead: its puts and gets
// fail and its commit is ignored, so a clear during a transaction never
// counts a message or frees bytes that are no longer there.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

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
    // Threads in RingWaitMessage, and how often they came out of their
    // sleep before the end of their wait (a test and bench hook).
    std::atomic<int32_t> waiters;
    std::atomic<uint32_t> waiterWakeUps;
    std::mutex waitMutex;
    std::condition_variable stored;
};

MsgRing* RingCreate(uint32_t capacity);
void RingDestroy(MsgRing* ring);

uint32_t RingCapacity(const MsgRing* ring);
uint32_t RingUsed(const MsgRing* ring);
int32_t RingCount(const MsgRing* ring);
uint32_t RingFree(const MsgRing* ring);

void RingClear(MsgRing* ring);

int RingBeginWrite(MsgRing* ring);         // 1 begun, 0 ring full
int RingPut(MsgRing* ring, uint8_t byte);  // 1 stored, 0 no room
void RingCommitWrite(MsgRing* ring);

int RingBeginRead(MsgRing* ring);  // 1 begun, 0 ring empty
int RingGet(MsgRing* ring);        // 0..255, or -2 when every committed byte was got
void RingCommitRead(MsgRing* ring);

// Wakes every thread in RingWaitMessage so it looks at its end condition
// again (the owner calls it once that condition holds: closed).
void RingWakeWaiters(MsgRing* ring);

// A host's time limit for RingWaitMessage: -1 no limit (kWaitForever), 0 and
// above milliseconds; false for anything below -1.
inline bool RingWaitLimit(int32_t milliseconds, uint32_t* limit) {
    if (milliseconds < -1) return false;
    *limit = milliseconds == -1 ? kWaitForever : uint32_t(milliseconds);
    return true;
}

// Sleeps until the ring holds a committed message (1), ended() holds (-1)
// or the time passes (0; kWaitForever: no limit). Looks first, so a message
// already there returns at once. Any number of threads may wait; each sees
// the same message, and taking it is the owner's business.
template <typename Ended>
int RingWaitMessage(MsgRing* ring, uint32_t milliseconds, Ended ended) {
    int result = 0;
    const auto look = [&] {
        if (RingCount(ring) > 0)
            result = 1;
        else if (ended())
            result = -1;
        return result != 0;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    ring->waiters.fetch_add(1);
    {
        std::unique_lock<std::mutex> guard(ring->waitMutex);
        while (!look()) {
            if (milliseconds == kWaitForever) {
                ring->stored.wait(guard);
            } else if (ring->stored.wait_until(guard, until) == std::cv_status::timeout) {
                look();
                break;
            }
            ring->waiterWakeUps.fetch_add(1);
        }
    }
    ring->waiters.fetch_sub(1);
    return result;
}

}  // namespace dirir
