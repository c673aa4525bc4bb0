// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The radio link table and the life of an RFnetState record.
#include <new>

#include "DIRir32.h"
#include "rfnet/rfnet_state.h"

namespace dirir {

namespace {
// Keeps one slot per radio port and makes, finds and frees the records held there.
// CreateLinkRecord returns a record with one reference, which becomes the table's once ClaimSlot
// succeeds. EmptySlot hands the record back, and ReleaseLink then gives up that reference.
LinkSlot slots[kRadioPorts];
std::atomic<int32_t> liveRecords{0};
std::atomic<Line*> lineForLinks{nullptr};
}  // namespace

// Setting null brings back the port layer's line; a record keeps the line it was created with.
void SetLineForLinks(Line* line) {
    lineForLinks = line;
}

Line& LineForLinks() {
    Line* line = lineForLinks.load();
    return line ? *line : PortLayerLine();
}

RFnetState* CreateLinkRecord(int32_t port, int32_t rate, uint32_t sendSize, uint32_t receiveSize,
                             int32_t transmissionLimit, Line* line) {
    void* block = HeapAllocBlock(sizeof(RFnetState), true);
    if (!block) return nullptr;
    RFnetState* link = new (block) RFnetState{};
    link->refs = 1;
    // Counted before the rings are checked, because the failure path runs through
    // DestroyLinkRecord, which counts down again.
    liveRecords.fetch_add(1);
    link->sendBuffer = RingCreate(sendSize);
    link->receiveBuffer = RingCreate(receiveSize);
    link->replyStore = RingCreate(kReplyStoreSize);
    if (!link->sendBuffer || !link->receiveBuffer || !link->replyStore) {
        DestroyLinkRecord(link);
        return nullptr;
    }
    link->port = port;
    link->rate = rate & 0xFFFF;
    link->transmissionLimit = transmissionLimit;
    link->line = line;
    link->passTime = line->Now();
    ReceiveReset(*link);
    return link;
}

void DestroyLinkRecord(RFnetState* link) {
    if (!link) return;
    RingDestroy(link->sendBuffer);
    RingDestroy(link->receiveBuffer);
    RingDestroy(link->replyStore);
    // The record was built in place in a heap block, so its destructor must run by hand before the
    // block is freed.
    link->~RFnetState();
    HeapFreeBlock(link);
    liveRecords.fetch_sub(1);
}

int32_t LiveLinkRecords() {
    return liveRecords.load();
}

void ReleaseLink(RFnetState* link) {
    LinkSlot::Release(link);
}

// For testing or comparing the pointer; calls that work on the record take a hold through
// CheckLink.
RFnetState* FindLink(int32_t port) {
    if (port < 0 || port >= kRadioPorts) return nullptr;
    return slots[port].Peek();
}

RFnetState* AcquireLink(int32_t port) {
    if (port < 0 || port >= kRadioPorts) return nullptr;
    return slots[port].Acquire();
}

bool ClaimSlot(int32_t port, RFnetState* link) {
    if (port < 0 || port >= kRadioPorts) return false;
    return slots[port].Install(link);
}

RFnetState* EmptySlot(int32_t port) {
    if (port < 0 || port >= kRadioPorts) return nullptr;
    return slots[port].Remove();
}

// A port out of range leaves link as it was.
int32_t CheckLink(int32_t port, LinkHold& link) {
    if (port < 0 || port >= kRadioPorts) return RFNET_ERR_PORT;
    link.Reset(slots[port].Acquire());
    return link ? 0 : RFNET_ERR_NOT_OPEN;
}

}  // namespace dirir
