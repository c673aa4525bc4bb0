// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Fuzzes the sender's byte handling: any answers and timeouts, any file size.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "DIRir32.h"
#include "xmodem/xmodem_sender.h"
#include "xmodem_fuzz_line.h"

using namespace dirir;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    // Two bytes give a size of 0..2047: 0x09, 0x00 is 2304, which wraps to 256, two full blocks.
    size_t length = (size_t(data[0]) << 8 | data[1]) % 2048;
    std::vector<uint8_t> content(length + 1, 0x55);
    // fmemopen may refuse a zero size, so an empty file comes from /dev/null; otherwise the stream
    // reads content in place, so content must outlive it.
    std::FILE* file =
        length ? fmemopen(content.data(), length, "rb") : std::fopen("/dev/null", "rb");
    if (!file) return 0;
    XModemTxState tx;
    fuzz::FuzzLine line{test::FakeLine::Clock::kManual};
    line.SetKeepWrites(false);
    tx.line = &line;
    if (data[2] & 1) XModemTxSetParam(tx, XMODEM_TX_ACK_WAIT, 0);
    if (data[2] & 2) XModemTxSetParam(tx, XMODEM_TX_EOT_ACK_WAIT, 65535);
    XModemTxBegin(tx, 0, file, XModemBlocksFor(length));
    // The three setup bytes are skipped; Drive takes the rest in pairs and ignores an odd last
    // byte.
    fuzz::Drive(tx, line, data + 3, size - 3);
    int32_t status = tx.status.load();
    // Status 1 is accepted because the input can run out mid-transfer; -407 is not, since nothing
    // here aborts.
    if (status != 1 && status != 0 && status != -403 && status != -404 && status != -405 &&
        status != -406 && status != -408)
        std::abort();
    if (tx.retryCount > kRetryLimit + 1) std::abort();
    if (tx.blocksSent > tx.blocksTotal) std::abort();
    std::fclose(file);
    return 0;
}
