// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Shared by the xmodem sub-commands and the XMODEM demo steps.
#pragma once

#include <cstdint>
#include <string>

#include "line.h"

namespace dirir::tool {

struct XModemLineOptions {
    LineOptions line;
    int eotWait = 0;    // ms; 0 keeps the library's default
    int startWait = 0;  // ms; 0 keeps the library's default
};

// Binds the port index to the device or TCP peer and opens it (8N1, no flow
// control); 0 or the port layer's code.
int32_t OpenXModemLine(const LineOptions& line);

}  // namespace dirir::tool
