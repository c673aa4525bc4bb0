// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Fuzzes the receiver's byte handling: any bytes, timeouts and settings.
#include <cstdio>
#include <cstdlib>

#include "DIRir32.h"
#include "xmodem/xmodem_receiver.h"
#include "xmodem_fuzz_line.h"

using namespace dirir;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static std::FILE* sink = std::fopen("/dev/null", "wb");
    if (!sink) return 0;
    XModemRxState rx;
    fuzz::FuzzLine line{test::FakeLine::Clock::kManual};
    line.SetKeepWrites(false);
    rx.line = &line;
    // The first byte picks an error limit and short timeouts now and then.
    XModemRxSetParam(rx, XMODEM_RX_ERROR_LIMIT, data[0] & 0x0F);
    if (data[0] & 0x10) XModemRxSetParam(rx, XMODEM_RX_BLOCK_WAIT, 65535);
    if (data[0] & 0x20) XModemRxSetParam(rx, XMODEM_RX_QUIET_TIME, 0);
    if (data[0] & 0x40) XModemRxSetParam(rx, XMODEM_RX_BLOCK_TIME, -1);
    XModemRxBegin(rx, 0, sink);
    fuzz::Drive(rx, line, data + 1, size - 1);
    if (rx.blockLength > kBlockBytes) std::abort();
    int32_t status = rx.status.load();
    if (status != 1 && status != 0 && status != -408 && status != -409 && status != -410 &&
        status != -411)
        std::abort();
    if (rx.errorCount > rx.errorLimit + 1 && status == 1) std::abort();
    return 0;
}
