// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// QVnetmWaitRx: a host sleeps until an answer is stored instead of asking
// QVnetmRxMsgBytes in a loop.
#include "netm/netm_state.h"

using namespace dirir;

extern "C" DIRIR_FN(QVnetmWaitRx)(int32_t port, int32_t milliseconds) noexcept {
    NetmHold m;
    if (int32_t rc = NetmLookup(port, m)) return rc;
    uint32_t limit = 0;
    if (!RingWaitLimit(milliseconds, &limit)) return NETM_BAD_TIME_LIMIT;
    // The hold keeps the record and its ring alive; QVnetmClose empties the
    // slot first and then wakes the ring's waiters, so a close ends the wait.
    NetmState* master = m.get();
    const int rc = RingWaitMessage(master->receiveBuffer, limit, [&] {
        return master->closed.load() || NetmFind(port) != master;
    });
    return rc < 0 ? NETM_NOT_OPEN : rc;
}
