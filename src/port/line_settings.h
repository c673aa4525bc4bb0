// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// A serial line's settings and its control and modem lines, as the engines
// (line.h) and the back-ends (port_backend.h) both name them.
#pragma once

#include <cstdint>

namespace dirir {

struct LineSettings {
    int32_t rate, dataBits, stopBits, parity, txFlow, rxFlow;
};

enum class ModemLine { kCts, kDsr, kRing, kCarrier };
enum class LineControl { kDtr, kRts, kBreak };

}  // namespace dirir
