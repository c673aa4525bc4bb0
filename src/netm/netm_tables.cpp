// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// What a master reports and what can be set on it: link status and last
// result, the per-terminal records, the configuration query and the
// time-outs.
#include <cstring>

#include "netm/netm_state.h"

using namespace dirir;

namespace {
// Address 0 can be sent to and has a record, but the functions here refuse it; 1..32 also keeps
// every index into the 33-entry arrays in bounds.
bool ValidTerminal(int32_t terminal) {
    return terminal >= 1 && terminal <= 32;
}
}  // namespace

extern "C" DIRIR_FN(QVnetmComStatus)(int32_t port) noexcept {
    NetmHold m;
    if (int32_t rc = NetmLookup(port, m)) return rc;
    // Read without the lock because the field is atomic. The link states are 0..3, so a negative
    // return can only be a lookup error.
    return m->linkStatus;
}

extern "C" DIRIR_FN(QVnetmComError)(int32_t port) noexcept {
    NetmHold m;
    if (int32_t rc = NetmLookup(port, m)) return rc;
    return m->lastResult;
}

extern "C" DIRIR_FN(QVnetmTermInfo)(int32_t port, int32_t terminal, NetmTermInfo* info) noexcept {
    NetmHold m;
    if (int32_t rc = NetmLookup(port, m)) return rc;
    if (!ValidTerminal(terminal)) return NETM_BAD_TERMINAL;
    if (!info) return NETM_NULL_POINTER;
    LockGuard guard(m->lock);
    // The port's error flags are written into the record as well as returned, so a later
    // QVnetmTermStat, which does not ask the port itself, reads the value taken here.
    m->terms[terminal].lineErrors = ComGetErrors(port);
    std::memcpy(info, &m->terms[terminal], sizeof(NetmTermInfo));
    return NETM_OK;
}

extern "C" DIRIR_FN(QVnetmTermInfoClear)(int32_t port, int32_t terminal) noexcept {
    NetmHold m;
    if (int32_t rc = NetmLookup(port, m)) return rc;
    if (!ValidTerminal(terminal)) return NETM_BAD_TERMINAL;
    LockGuard guard(m->lock);
    // The line's error flags are shared by every terminal on it.
    ComClearErrors(port);
    // Sequence numbers are kept in separate arrays of the master, so clearing the record does not
    // disturb the numbering of messages.
    m->terms[terminal] = NetmTermInfo{};
    return NETM_OK;
}

extern "C" DIRIR_FN(QVnetmTermStat)(int32_t port, int32_t terminal, int32_t item) noexcept {
    NetmHold m;
    if (int32_t rc = NetmLookup(port, m)) return rc;
    if (!ValidTerminal(terminal)) return NETM_BAD_TERMINAL;
    // The record is addressed as an array of 32-bit words: item 2 reads bytes 8 to 11. The bound
    // comes from the struct's size, so it follows when fields are added.
    constexpr int32_t kWords = sizeof(NetmTermInfo) / sizeof(int32_t);
    if (item < 0 || item >= kWords) return NETM_BAD_ITEM;
    LockGuard guard(m->lock);
    int32_t word;
    std::memcpy(&word, reinterpret_cast<const char*>(&m->terms[terminal]) + 4 * item, 4);
    return word;
}

extern "C" DIRIR_FN(QVnetmGetConfig)(int32_t port, int32_t item, int32_t terminal) noexcept {
    if (port < 0 || port >= kNetmPorts) return NETM_BAD_PORT_CONFIG;
    NetmHold m(NetmAcquire(port));
    // Answered before the check for a missing master, so a port without one gives 0 here and
    // NETM_NOT_OPEN for the other items.
    if (item == 1) return m ? 1 : 0;
    if (!m) return NETM_NOT_OPEN;
    switch (item) {
        case 2:
            return ComGetConfig(port, 2);  // as the port layer reports it
        case 3:
            return static_cast<int32_t>(RingCapacity(m->receiveBuffer));
        case 4:
            return static_cast<int32_t>(RingCapacity(m->sendBuffer));
        case 5: {
            LockGuard guard(m->lock);
            // A running counter is capped below kNetmNotArmed, so that value always means polling
            // is stopped.
            return m->pollCounter != kNetmNotArmed ? 1 : 0;
        }
        case 6: {
            LockGuard guard(m->lock);
            // In worker cycles, not milliseconds: 5 means 50 ms.
            return m->pollInterval;
        }
        case 7: {
            if (!ValidTerminal(terminal)) return NETM_BAD_TERMINAL;
            LockGuard guard(m->lock);
            return m->pollWeights[terminal];
        }
        default:
            return NETM_BAD_ITEM;
    }
}

// Only the low 16 bits of the time count, and the division rounds down: 25 ms becomes 2 cycles,
// and 9 ms becomes 0, which is due at the first timer pass after arming. The largest result, 6553,
// stays clear of kNetmNotArmed.
extern "C" DIRIR_FN(QVnetmSetTimeout)(int32_t port, int32_t which, int32_t milliseconds) noexcept {
    if (port < 0 || port >= kNetmPorts) return NETM_BAD_PORT_CONFIG;
    NetmHold m(NetmAcquire(port));
    if (!m) return NETM_NOT_OPEN;
    // Worker cycles of 10 ms; the new value applies from the next arming.
    uint16_t cycles = static_cast<uint16_t>(static_cast<uint16_t>(milliseconds) / 10);
    LockGuard guard(m->lock);
    switch (which) {
        case 1:
            m->ackWait = cycles;
            break;
        case 2:
            m->answerGap = cycles;
            break;
        case 3:
            m->pollAnswerWait = cycles;
            break;
        default:
            break;  // nothing to change
    }
    return NETM_OK;
}
