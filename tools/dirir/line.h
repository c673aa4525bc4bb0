// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Where a command's line is: a device path (positional LINE or -d PATH) or a
// TCP peer (--tcp HOST:PORT), the rate (-b RATE) and the port index. Nothing
// opens a default device: a command that needs a line refuses to run without
// one being named.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>

namespace dirir::tool {

struct LineOptions {
    std::string positional;  // LINE, when given as an argument
    std::string device;      // -d, --device
    std::string tcp;         // --tcp HOST:PORT
    int32_t port = 0;
    int32_t rate = 9600;
    // Resolved by CheckLine:
    std::string path;  // the device, or empty for TCP
    std::string host;
    int32_t tcpPort = 0;
};

// Adds -d/--device, --tcp, -b/--rate and --port; with withPositional also the
// optional positional LINE (a command with a FILE argument adds it after).
void AddLineOptions(CLI::App& command, LineOptions& line, int32_t defaultRate, int32_t maxPort,
                    bool withPositional = true);

// Usage checks (throws UsageError): exactly one line named, the TCP address
// well formed. For commands with a FILE positional, call with file: a single
// positional then is the file, not the line.
void CheckLine(LineOptions& line, std::string* file = nullptr);

// "/dev/ttyUSB0" or "127.0.0.1:4001".
std::string LineName(const LineOptions& line);

// Binds the port index to the device or the TCP peer; 0 or the port layer's
// code (reported).
int32_t BindLine(const LineOptions& line);

// Why opening the line gave rc, as the system says it where it can:
// "Device or resource busy", "Connection refused", else the result's text.
std::string OpenFailureReason(const LineOptions& line, int32_t family, int32_t rc);

}  // namespace dirir::tool
