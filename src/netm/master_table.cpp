// The master table: 384 slots, one per port index, each empty or owning one
// NetmState; and the making and freeing of a record with its two buffers.
#include <new>

#include "netm/netm_state.h"

namespace dirir {

namespace {
// No lock of its own: open and close of one index must not overlap other calls
// on it. Atomic so that lookups from other threads see whole pointers.
std::atomic<NetmState*> gMasters[kNetmPorts];
ChangeSignal gTransactionSignals[kNetmPorts];

}  // namespace

ChangeSignal& NetmTransactionSignal(int32_t port) {
    // A record made without a valid index (tests) shares the last signal.
    return gTransactionSignals[port >= 0 && port < kNetmPorts ? port : kNetmPorts - 1];
}

NetmState* NetmFind(int32_t port) {
    if (port < 0 || port >= kNetmPorts) return nullptr;
    return gMasters[port].load(std::memory_order_acquire);
}

int32_t NetmLookup(int32_t port, NetmState** master) {
    if (port < 0 || port >= kNetmPorts) return NETM_BAD_PORT;
    NetmState* m = gMasters[port].load(std::memory_order_acquire);
    if (!m) return NETM_NOT_OPEN;
    *master = m;
    return NETM_OK;
}

NetmState* NetmCreate(int32_t port, int32_t rate, uint32_t sendBufferSize,
                      uint32_t receiveBufferSize, int32_t networkType, int32_t tryLimit,
                      NetmLine* line) {
    void* block = HeapAllocBlock(sizeof(NetmState), true);
    if (!block) return nullptr;
    NetmState* m = new (block) NetmState();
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
    m->engineState = &NetmEngineHandlerOf(NetmEngineStateId::kReady);
    return m;
}

void NetmDestroy(NetmState* m) {
    if (!m) return;
    RingDestroy(m->sendBuffer);
    RingDestroy(m->receiveBuffer);
    m->~NetmState();
    HeapFreeBlock(m);
}

bool NetmInstall(int32_t port, NetmState* m) {
    if (port < 0 || port >= kNetmPorts || !m) return false;
    NetmState* empty = nullptr;
    return gMasters[port].compare_exchange_strong(empty, m);
}

NetmState* NetmUninstall(int32_t port) {
    if (port < 0 || port >= kNetmPorts) return nullptr;
    return gMasters[port].exchange(nullptr);
}

}  // namespace dirir
