// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "common/msg_ring.h"

#include <new>

namespace dirir {

namespace {
uint32_t Advance(uint32_t position, uint32_t capacity) {
    // With capacity 4, position 3 wraps to 0.
    return position + 1 == capacity ? 0 : position + 1;
}
}  // namespace

MsgRing* RingCreate(uint32_t capacity) {
    void* block = HeapAllocBlock(sizeof(MsgRing), true);
    if (!block) return nullptr;
    void* data = HeapAllocBlock(capacity, false);
    if (!data) {
        HeapFreeBlock(block);
        return nullptr;
    }
    // Constructs the lock and atomics in the raw block; RingDestroy must therefore run the
    // destructor by hand.
    MsgRing* ring = new (block) MsgRing{};
    ring->capacity = capacity;
    ring->data = static_cast<uint8_t*>(data);
    return ring;
}

void RingDestroy(MsgRing* ring) {
    if (!ring) return;
    HeapFreeBlock(ring->data);
    ring->~MsgRing();
    HeapFreeBlock(ring);
}

uint32_t RingCapacity(const MsgRing* ring) {
    return ring->capacity;
}
uint32_t RingUsed(const MsgRing* ring) {
    return ring->used.load();
}
int32_t RingCount(const MsgRing* ring) {
    return ring->messageCount.load();
}
uint32_t RingFree(const MsgRing* ring) {
    return ring->capacity - ring->used.load();
}

void RingClear(MsgRing* ring) {
    LockGuard guard(ring->lock);
    ring->writeHead = ring->writeCursor = ring->writeCount = 0;
    ring->readHead = ring->readCursor = ring->readCount = 0;
    ring->used = 0;
    ring->messageCount = 0;
    ring->writeOpen = ring->readOpen = false;
}

int RingBeginWrite(MsgRing* ring) {
    LockGuard guard(ring->lock);
    if (ring->used == ring->capacity) return 0;
    ring->writeCursor = ring->writeHead;
    ring->writeCount = 0;
    ring->writeOpen = true;
    return 1;
}

int RingPut(MsgRing* ring, uint8_t byte) {
    LockGuard guard(ring->lock);
    // Uncommitted bytes take room too: with capacity 8, 5 used and 3 written, the next put fails.
    if (!ring->writeOpen || ring->used + ring->writeCount == ring->capacity) return 0;
    ring->data[ring->writeCursor] = byte;
    ring->writeCount++;
    ring->writeCursor = Advance(ring->writeCursor, ring->capacity);
    return 1;
}

void RingCommitWrite(MsgRing* ring) {
    {
        LockGuard guard(ring->lock);
        if (!ring->writeOpen) return;
        ring->writeHead = ring->writeCursor;
        ring->used += ring->writeCount;
        ring->messageCount++;
        ring->writeCount = 0;
        ring->writeOpen = false;
    }
    // The count is raised before the waiters are looked at, and a waiter
    // registers before it looks at the count: one of the two sees the other.
    if (ring->waiters.load() > 0) RingWakeWaiters(ring);
}

void RingWakeWaiters(MsgRing* ring) {
    { std::lock_guard<std::mutex> guard(ring->waitMutex); }
    ring->stored.notify_all();
}

int RingBeginRead(MsgRing* ring) {
    LockGuard guard(ring->lock);
    if (ring->used == 0) return 0;
    ring->readCursor = ring->readHead;
    ring->readCount = 0;
    ring->readOpen = true;
    return 1;
}

int RingGet(MsgRing* ring) {
    LockGuard guard(ring->lock);
    if (!ring->readOpen || ring->readCount >= ring->used) return -2;
    uint8_t byte = ring->data[ring->readCursor];
    ring->readCount++;
    ring->readCursor = Advance(ring->readCursor, ring->capacity);
    return byte;
}

void RingCommitRead(MsgRing* ring) {
    LockGuard guard(ring->lock);
    if (!ring->readOpen) return;
    ring->readHead = ring->readCursor;
    ring->used -= ring->readCount;
    // One commit counts as one message however many bytes were got, so the reader must get exactly
    // one whole message first.
    ring->messageCount--;
    ring->readCount = 0;
    ring->readOpen = false;
}

}  // namespace dirir
