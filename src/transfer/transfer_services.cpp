// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "transfer/transfer_services.h"

#include <atomic>

#include "DIRir32.h"
#include "common/tick_timer.h"
#include "common/window_placement.h"
#include "common/host_window.h"

namespace dirir {
namespace {

// Holds the library's own table and an atomic pointer that can put another in its place, with null
// standing for the library's. The entries are matched to the members of TransferServices by
// position, so both orders must change together.
constexpr TransferServices kLibraryServices = {
    QVnetmTxMsg,
    QVnetmTxMsgPoll,
    QVnetmWaitCom,
    QVnetmRxBufCount,
    QVnetmRxMsgBytes,
    QVnetmRxMsg,
    TickAcquire,
    TickRelease,
    TickClaimSlot,
    TickFreeSlot,
    TickLock,
    EnableHostWindow,
    [](void* window) { CenterWindow(window); },
    TickRunSoon,
};

std::atomic<const TransferServices*> gServices{nullptr};

}  // namespace

const TransferServices& LibraryTransferServices() {
    return kLibraryServices;
}

const TransferServices& Services() {
    // Acquire pairs with the release store, so a table filled before it was set is seen complete.
    const TransferServices* s = gServices.load(std::memory_order_acquire);
    return s ? *s : kLibraryServices;
}

void SetTransferServices(const TransferServices* services) {
    gServices.store(services, std::memory_order_release);
}

}  // namespace dirir
