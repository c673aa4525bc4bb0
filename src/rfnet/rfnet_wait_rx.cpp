// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// RFnetWaitRx: a host sleeps until a terminal's message or a base station
// event is stored instead of asking RFnetRxMsgBytes in a loop.
#include "DIRir32.h"
#include "rfnet/rfnet_state.h"

using namespace dirir;

extern "C" DIRIR_FN(RFnetWaitRx)(int32_t port, int32_t milliseconds) noexcept {
    LinkHold link;
    if (int32_t rc = CheckLink(port, link)) return rc;
    uint32_t limit = 0;
    if (!RingWaitLimit(milliseconds, &limit)) return RFNET_ERR_TIME_LIMIT;
    // The hold keeps the record and its ring alive; closing empties the slot
    // first and then wakes the ring's waiters, so a close ends the wait.
    RFnetState* record = link.get();
    const int rc =
        RingWaitMessage(record->receiveBuffer, limit, [&] { return FindLink(port) != record; });
    return rc < 0 ? RFNET_ERR_NOT_OPEN : rc;
}
