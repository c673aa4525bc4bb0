// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The start and the end of a timed transfer, shared by the receiver and the
// sender (xmodem_transfer.cpp).
#pragma once

#include <cstdint>

#include "xmodem/xmodem_frame.h"

namespace dirir {

// End of a transfer from the tick, its line watch or an abort: stop the
// watch, free the slot, release the beat, close the file; each once.
void FinishTransfer(XModemFrame& frame);

// The steps of a file start that the receiver and the sender share, all under
// the tick lock.
// A start that cannot go on: what it took is released and the code is kept as
// the status and returned.
int32_t StartFailed(XModemFrame& frame, int32_t code);
// The line's receive buffer cleared, the beat held and a slot claimed for
// `tick`, before the first byte goes out, so a start that cannot run leaves
// nothing behind on the line either. 0, or the code the start failed with.
int32_t StartClaimTick(XModemFrame& frame, void (*tick)(int32_t port));
// Abort of a running transfer: the cancel burst, then released and marked
// aborted. 0, or the code for a record that is not running.
int32_t AbortTransfer(XModemFrame& frame);

// Starts the thread that hands the bytes to the transfer as they arrive
// (xmodem_line_watch.h); it finishes the transfer when it sees the end.
void StartWatch(XModemFrame& frame);

}  // namespace dirir
