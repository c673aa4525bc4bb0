// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "transfer/transfer_begin.h"

#include "DIRir32.h"
#include "transfer/transfer_services.h"

namespace dirir {

// The file is opened before anything is sent, so a bad file name never starts the terminal on a
// transfer. The wait runs only if the command was accepted, and a failure of either step closes
// the file again.
int32_t BeginTransfer(NetmTransfer& t, int32_t port, int32_t terminal, const char* fileName,
                      TransferKind kind, const char* command, int32_t length) {
    const bool opened = IsTransmission(kind) ? TransferFileOpenRead(t.file, fileName)
                                             : TransferFileCreate(t.file, fileName);
    if (!opened) return NETM_TRANSFER_FILE;
    const TransferServices& s = Services();
    int32_t rc = s.txMsg(port, terminal, command, length);
    if (rc == 0) rc = s.waitCom(port);
    if (rc != 0) TransferFileClose(t.file);
    return rc;
}

}  // namespace dirir
