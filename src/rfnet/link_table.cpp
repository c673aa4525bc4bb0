// The radio link table and the life of an RFnetState record.
#include <new>

#include "DIRir32.h"
#include "rfnet/rfnet_state.h"

namespace dirir {

namespace {
std::atomic<RFnetState*> slots[kRadioPorts];
std::atomic<RadioPort*> portForLinks{nullptr};
}  // namespace

void SetRadioPortForLinks(RadioPort* port) {
    portForLinks = port;
}

RadioPort& RadioPortForLinks() {
    RadioPort* port = portForLinks.load();
    return port ? *port : DefaultRadioPort();
}

RFnetState* CreateLinkRecord(int32_t port, int32_t rate, uint32_t sendSize, uint32_t receiveSize,
                             int32_t transmissionLimit, RadioPort* radioPort) {
    void* block = HeapAllocBlock(sizeof(RFnetState), true);
    if (!block) return nullptr;
    RFnetState* link = new (block) RFnetState{};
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
    link->radioPort = radioPort;
    link->passTime = radioPort->Now();
    ReceiveReset(*link);
    return link;
}

void DestroyLinkRecord(RFnetState* link) {
    if (!link) return;
    RingDestroy(link->sendBuffer);
    RingDestroy(link->receiveBuffer);
    RingDestroy(link->replyStore);
    link->~RFnetState();
    HeapFreeBlock(link);
}

RFnetState* FindLink(int32_t port) {
    if (port < 0 || port >= kRadioPorts) return nullptr;
    return slots[port].load(std::memory_order_acquire);
}

bool ClaimSlot(int32_t port, RFnetState* link) {
    if (port < 0 || port >= kRadioPorts) return false;
    RFnetState* empty = nullptr;
    return slots[port].compare_exchange_strong(empty, link, std::memory_order_acq_rel);
}

void EmptySlot(int32_t port) {
    if (port < 0 || port >= kRadioPorts) return;
    slots[port].store(nullptr, std::memory_order_release);
}

int32_t CheckLink(int32_t port, RFnetState** link) {
    if (port < 0 || port >= kRadioPorts) return RFNET_ERR_PORT;
    RFnetState* found = slots[port].load(std::memory_order_acquire);
    if (!found) return RFNET_ERR_NOT_OPEN;
    *link = found;
    return 0;
}

}  // namespace dirir
