// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "transfer/transfer_table.h"

#include "DIRir32.h"

namespace dirir {
namespace {
NetmTransfer gTransfers[kTransferPorts];
}  // namespace

NetmTransfer* TransferAt(int32_t port) {
    if (port < 0 || port >= kTransferPorts) return nullptr;
    return &gTransfers[port];
}

NetmTransfer* TransferWithDialog(const TransferDialog* dialog) {
    if (!dialog) return nullptr;
    for (NetmTransfer& t : gTransfers)
        if (t.dialog.load(std::memory_order_relaxed) == dialog) return &t;
    return nullptr;
}

}  // namespace dirir

extern "C" DIRIR_FN(QVnetmTransferStatus)(int32_t port, NetmTransferInfo* info) noexcept {
    dirir::NetmTransfer* t = dirir::TransferAt(port);
    if (!t) return -2;
    if (!info) return NETM_TRANSFER_ARGUMENT;
    // Active first: a transfer stores its result before it clears active, so
    // a reader that sees active 0 also sees the final result.
    info->active = t->active.load(std::memory_order_acquire);
    info->kind = t->kind.load(std::memory_order_relaxed);
    info->terminal = t->terminal.load(std::memory_order_relaxed);
    info->result = t->result.load(std::memory_order_relaxed);
    info->totalBlocks = t->totalBlocks.load(std::memory_order_relaxed);
    const int32_t done = t->blocksDone.load(std::memory_order_relaxed);
    info->blocksDone = done;
    info->blocksDone2 = done;
    info->blocksDone3 = done;
    return 0;
}
