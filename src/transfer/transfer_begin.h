// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The opening every transfer shares once the port was found free and its
// abort request cleared: open the PC file, send the opening command and
// wait until the line has finished with it.
#pragma once

#include <cstdint>

#include "transfer/transfer_command.h"
#include "transfer/transfer_table.h"

namespace dirir {

// 0 with t.file open, or the code to return (the file is closed then; a
// reception leaves an existing PC file as it was).
int32_t BeginTransfer(NetmTransfer& t, int32_t port, int32_t terminal, const char* fileName,
                      TransferKind kind, const char* command, int32_t length);

}  // namespace dirir
