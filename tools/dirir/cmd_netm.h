// Options every `dirir netm ...` sub-command shares: where the line is and
// how the master is opened. The transfer sub-commands use them too.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>

namespace dirir::tool {

struct MasterOptions {
    int32_t port = 0;    // port index the master runs on
    std::string device;  // serial device or pty path (binds the port index)
    std::string tcp;     // HOST:PORT of a line carried over TCP
    int32_t rate = 9600;
    int32_t networkType = 1;
    int32_t tryLimit = 3;
    int32_t sendBuffer = 8192;
    int32_t receiveBuffer = 8192;
};

// Adds --port, --device, --tcp, --rate, --type, --tries, --tx-buffer, --rx-buffer.
void AddMasterOptions(CLI::App& command, MasterOptions& options);

// Binds the port index to the device or TCP address and opens the master;
// prints what failed and returns the code, or 0.
int32_t OpenMaster(const MasterOptions& options);

// The statistics of terminals 1..32 with any traffic, as a table.
void PrintStatistics(int32_t port);

// Prints and takes every received message waiting; returns how many.
int PrintReceived(int32_t port);

}  // namespace dirir::tool
