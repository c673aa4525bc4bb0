// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Weighted polling: a terminal of weight w is polled on w ticks in a row,
// then the turn passes to the next address with a weight. A tick queues a
// poll only when the send buffer is empty, so messages always go first.
#include "netm/netm_state.h"

namespace dirir {

void NetmPollTick(NetmState& m) {
    if (m.pollRemaining == 0) {
        // After the cursor in rising order, wrapping 32 -> 1, the cursor last.
        int32_t chosen = 0;
        for (int32_t i = 1; i <= 32 && chosen == 0; ++i) {
            int32_t candidate = (m.pollCursor + i - 1) % 32 + 1;
            if (m.pollWeights[candidate] != 0) chosen = candidate;
        }
        m.pollCursor = chosen;
        m.pollRemaining = chosen ? m.pollWeights[chosen] : 0;
    }
    NetmArmPoll(m);
    if (m.pollCursor != 0 && RingCount(m.sendBuffer) == 0 &&
        SubmitMessage(m, m.pollCursor, kKindPoll, nullptr, 0) == 0)
        --m.pollRemaining;
}

}  // namespace dirir

using namespace dirir;

extern "C" DIRIR_FN(QVnetmPollStart)(int32_t port, int32_t interval) noexcept {
    NetmHold m;
    if (int32_t rc = NetmLookup(port, m)) return rc;
    LockGuard guard(m->lock);
    if (m->pollCounter != kNetmNotArmed) return NETM_POLL_RUNNING;
    uint16_t cycles = static_cast<uint16_t>(interval);
    if (cycles == 0 || cycles == 0xFFFF) return NETM_BAD_POLL_INTERVAL;
    m->pollInterval = cycles;
    NetmArmPoll(*m);  // the first tick comes one interval from now
    NetmKick(*m);
    return NETM_OK;
}

extern "C" DIRIR_FN(QVnetmPollStop)(int32_t port) noexcept {
    NetmHold m;
    if (int32_t rc = NetmLookup(port, m)) return rc;
    LockGuard guard(m->lock);
    if (m->pollCounter == kNetmNotArmed) return NETM_POLL_STOPPED;
    m->pollCounter = kNetmNotArmed;  // a poll already queued still goes out
    return NETM_OK;
}

extern "C" DIRIR_FN(QVnetmPollTerm)(int32_t port, int32_t terminal, int32_t weight) noexcept {
    NetmHold m;
    if (int32_t rc = NetmLookup(port, m)) return rc;
    if (terminal < 1 || terminal > 32) return NETM_BAD_TERMINAL;
    if (weight < 0 || weight > 10) return NETM_BAD_WEIGHT;
    LockGuard guard(m->lock);
    m->pollWeights[terminal] = weight;
    return NETM_OK;
}
