// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Every export checks the port index first: -1 and 384 give -2.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "DIRir32.h"

namespace {

// Walks one table of exports and calls each entry with port numbers on both sides of the table's
// edges. An entry wraps its export in a function that takes just the port and fills in the other
// arguments with fixed values, so both tests can treat all exports alike. An export added to the
// table is covered by both tests, and the expected size has to be raised with it.
struct Export {
    const char* name;
    std::function<int32_t(int32_t port)> call;
};

// Built on the first call and handed out by reference afterwards. buf is static so that the
// lambdas can use it without capturing it.
const std::vector<Export>& Exports() {
    static uint8_t buf[16];
    static const std::vector<Export> all = {
        {"ComOpen", [](int32_t p) { return ComOpen(p, 9600, 8, 1, 0, 0, 0, 256, 256); }},
        {"ComConfig", [](int32_t p) { return ComConfig(p, 9600, 8, 1, 0, 0, 0); }},
        {"ComClose", ComClose},
        {"ComGetConfig", [](int32_t p) { return ComGetConfig(p, 1); }},
        {"ComGetnRx", ComGetnRx},
        {"ComGetnTx", ComGetnTx},
        {"ComGetfRx", ComGetfRx},
        {"ComGetfTx", ComGetfTx},
        {"ComGetErrors", ComGetErrors},
        {"ComClearErrors", ComClearErrors},
        {"ComClearRxBuffer", ComClearRxBuffer},
        {"ComClearTxBuffer", ComClearTxBuffer},
        {"ComClearTxRx", ComClearTxRx},
        {"ComRxChar", ComRxChar},
        {"ComRxData", [](int32_t p) { return ComRxData(p, buf, 4); }},
        {"ComTxChar", [](int32_t p) { return ComTxChar(p, 'A'); }},
        {"ComTxData", [](int32_t p) { return ComTxData(p, buf, 4); }},
        {"ComGetCTS", ComGetCTS},
        {"ComGetDSR", ComGetDSR},
        {"ComGetRI", ComGetRI},
        {"ComGetDCD", ComGetDCD},
        {"ComSetDTR", [](int32_t p) { return ComSetDTR(p, 1); }},
        {"ComSetRTS", [](int32_t p) { return ComSetRTS(p, 1); }},
        {"ComSetBREAK", [](int32_t p) { return ComSetBREAK(p, 1); }},
        {"ComSetAddress",
         [](int32_t p) { return ComSetAddress(p, COM_ADDRESS_TCP, "127.0.0.1", 1); }},
        {"ComSetDevice", [](int32_t p) { return ComSetDevice(p, "/dev/null"); }},
        {"ComLastOpenError", [](int32_t p) { return ComLastOpenError(p, nullptr, 0); }},
    };
    return all;
}

TEST(PortIndex, OutsideTheTableGivesMinus2ForEveryExport) {
    // The 25 Com... exports, ComSetDevice and ComLastOpenError.
    EXPECT_EQ(Exports().size(), 27u);
    // The extremes of int32_t join the near edges to catch a check that narrows the number or
    // overflows while computing with it.
    for (const Export& e : Exports())
        for (int32_t port : {-1, 384, INT32_MIN, INT32_MAX})
            EXPECT_EQ(e.call(port), -2) << e.name << " port " << port;
}

// Inside the table, a closed port passes the index check: nothing gives -2.
TEST(PortIndex, EdgesOfTheTablePassTheIndexCheck) {
    for (const Export& e : Exports()) {
        if (std::string(e.name) == "ComOpen") continue;  // would open /dev/ttyS<n>
        // The first and last valid index. What else an export answers on a closed port differs, so
        // only -2 is ruled out.
        for (int32_t port : {0, 383}) EXPECT_NE(e.call(port), -2) << e.name << " port " << port;
    }
    // The loop has also called ComSetAddress and ComSetDevice on ports 0 and 383. Both settings
    // are overwritten here, so that its values do not stay behind for a later test in the same
    // process.
    ComSetAddress(0, COM_ADDRESS_TCP, "", 0);
    ComSetAddress(383, COM_ADDRESS_TCP, "", 0);
    ComSetDevice(0, "");
    ComSetDevice(383, "");
}

}  // namespace
