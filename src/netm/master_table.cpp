// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The master table: 384 slots, one per port index, each empty or owning one
// NetmState; and the making and freeing of a record with its two buffers.
#include <new>

#include "netm/netm_state.h"

namespace dirir {

namespace {
// Lookups take a hold on the record (RecordSlot), so closing a master never
// frees it under a call in progress on another thread or under its worker.
NetmSlot gMasters[kNetmPorts];
std::atomic<int32_t> gLiveRecords{0};
ChangeSignal gTransactionSignals[kNetmPorts];

}  // namespace

ChangeSignal& NetmTransactionSignal(int32_t port) {
    // A record made without a valid index (tests) shares the last signal.
    return gTransactionSignals[port >= 0 && port < kNetmPorts ? port : kNetmPorts - 1];
}

void NetmRelease(NetmState* m) {
    NetmSlot::Release(m);
}

NetmState* NetmFind(int32_t port) {
    if (port < 0 || port >= kNetmPorts) return nullptr;
    return gMasters[port].Peek();
}

NetmState* NetmAcquire(int32_t port) {
    if (port < 0 || port >= kNetmPorts) return nullptr;
    return gMasters[port].Acquire();
}

int32_t NetmLookup(int32_t port, NetmHold& master) {
    if (port < 0 || port >= kNetmPorts) return NETM_BAD_PORT;
    master.Reset(gMasters[port].Acquire());
    return master ? NETM_OK : NETM_NOT_OPEN;
}

NetmState* NetmCreate(int32_t port, int32_t rate, uint32_t sendBufferSize,
                      uint32_t receiveBufferSize, int32_t networkType, int32_t tryLimit,
                      Line* line) {
    void* block = HeapAllocBlock(sizeof(NetmState), true);
    if (!block) return nullptr;
    NetmState* m = new (block) NetmState();
    m->refs = 1;
    gLiveRecords.fetch_add(1);
    m->sendBuffer = RingCreate(sendBufferSize);
    m->receiveBuffer = m->sendBuffer ? RingCreate(receiveBufferSize) : nullptr;
    if (!m->receiveBuffer) {
        NetmDestroy(m);
        return nullptr;
    }
    m->port = port;
    m->rate = rate;
    m->networkType = networkType;
    m->tryLimit = tryLimit;
    m->linkStatus = kLinkIdle;
    m->lastResult = NETM_OK;
    m->ackWait = 150;
    m->answerGap = 150;
    m->pollAnswerWait = networkType == 3 ? 150 : 50;
    m->timeoutCounter = kNetmNotArmed;
    m->pollCounter = kNetmNotArmed;
    m->line = line;
    m->lineFailed = false;
    m->engineState = &NetmEngineHandlerOf(NetmEngineStateId::kReady);
    return m;
}

void NetmDestroy(NetmState* m) {
    if (!m) return;
    RingDestroy(m->sendBuffer);
    RingDestroy(m->receiveBuffer);
    m->~NetmState();
    HeapFreeBlock(m);
    gLiveRecords.fetch_sub(1);
}

int32_t NetmLiveRecords() {
    return gLiveRecords.load();
}

bool NetmInstall(int32_t port, NetmState* m) {
    if (port < 0 || port >= kNetmPorts || !m) return false;
    return gMasters[port].Install(m);
}

NetmState* NetmUninstall(int32_t port) {
    if (port < 0 || port >= kNetmPorts) return nullptr;
    return gMasters[port].Remove();
}

}  // namespace dirir
