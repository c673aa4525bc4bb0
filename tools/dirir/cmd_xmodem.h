// Shared by the xmodem sub-commands and the XMODEM demo step.
#pragma once

#include <cstdint>
#include <string>

namespace dirir::tool {

struct XModemLineOptions {
    std::string device;  // serial device path, or
    std::string tcp;     // HOST:PORT
    int rate = 115200;
    int port = 0;
    int eotWait = 0;    // ms; 0 keeps the library's default
    int startWait = 0;  // ms; 0 keeps the library's default
};

// Binds the port index to the device or TCP peer and opens it (8N1, no flow
// control); 0 or the port layer's code.
int32_t OpenXModemLine(const XModemLineOptions& options);
const char* XModemStatusText(int32_t code);

}  // namespace dirir::tool
