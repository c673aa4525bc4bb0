// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// What a transfer uses from the rest of the library: the network master's
// message API, the tick timer service and the caller's window. Gathered in
// one table so tests can run every step of a transfer against a scripted
// master and tick service, without a line or a clock.
#pragma once

#include <cstdint>

#include "DIRir32.h"
#include "common/platform.h"

namespace dirir {

// The first six are the exported functions, so they have the exports'
// calling convention (__stdcall on 32-bit Windows).
struct TransferServices {
    int32_t(DIRIR_API* txMsg)(int32_t port, int32_t terminal, const void* data, int32_t length);
    int32_t(DIRIR_API* txMsgPoll)(int32_t port, int32_t terminal);
    int32_t(DIRIR_API* waitCom)(int32_t port);
    int32_t(DIRIR_API* rxBufCount)(int32_t port);
    int32_t(DIRIR_API* rxMsgBytes)(int32_t port);
    int32_t(DIRIR_API* rxMsg)(int32_t port, void* buffer);

    int32_t (*tickAcquire)();
    int32_t (*tickRelease)();
    int32_t (*tickClaimSlot)(void (*callback)(int32_t), int32_t argument, int32_t countdown,
                             int32_t reload);
    void (*tickFreeSlot)(int32_t slot);
    RecursiveLock& (*tickLock)();

    void (*enableWindow)(void* window, bool enable);
    void (*centerWindow)(void* window);
    // One more step as soon as the tick thread is free; null: wait for the beat.
    void (*tickRunSoon)(int32_t slot);
};

// The services in use: the library's own unless a test put others in place.
const TransferServices& Services();
// nullptr restores the library's own. Not to be changed while a transfer runs.
void SetTransferServices(const TransferServices* services);
const TransferServices& LibraryTransferServices();

// One step of a started transfer, run by the tick once per beat, and again at
// once after a step whose transaction moved a block.
void TransmitStep(int32_t port);
void ReceiveStep(int32_t port);

}  // namespace dirir
