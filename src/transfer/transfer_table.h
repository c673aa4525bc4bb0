// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The transfer table: one NetmTransfer per port index, all zero at load,
// independent of the master table (a transfer names a port index and uses the
// master open on it through the message API).
//
// Fields that a status query or an abort reads or writes from another thread
// than the one running the transfer are atomics; the rest belong to the
// thread that runs the transfer (the caller of a blocking form, or the tick).
#pragma once

#include <atomic>
#include <cstdint>

#include "transfer/transfer_file.h"

namespace dirir {

constexpr int32_t kTransferPorts = 384;

struct TransferDialog;

struct NetmTransfer {
    std::atomic<int32_t> active;
    std::atomic<int32_t> abortRequest;
    void* callerWindow;
    std::atomic<TransferDialog*> dialog;
    TransferFile file;
    std::atomic<int32_t> kind;
    std::atomic<int32_t> terminal;
    uint32_t fileNumber;
    int32_t timerSlot;
    int32_t blockState;
    int32_t emptyPolls;
    std::atomic<int32_t> totalBlocks;
    std::atomic<int32_t> blocksDone;
    std::atomic<int32_t> result;
};

// The record of port, or nullptr when port is outside 0..383.
NetmTransfer* TransferAt(int32_t port);

// The record whose progress dialog is dialog, or nullptr.
NetmTransfer* TransferWithDialog(const TransferDialog* dialog);

}  // namespace dirir
