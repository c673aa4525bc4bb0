// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Options every `dirir netm ...` sub-command shares: where the line is and
// how the master is opened. The transfer sub-commands use them too.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>

#include "line.h"

namespace dirir::tool {

struct MasterOptions {
    LineOptions line;
    int32_t networkType = 1;
    int32_t tryLimit = 3;
    int32_t sendBuffer = 8192;
    int32_t receiveBuffer = 8192;
};

constexpr int32_t kDefaultMasterRate = 9600;

// Adds the line options, --type, --tries, --tx-buffer, --rx-buffer.
void AddMasterOptions(CLI::App& command, MasterOptions& options, bool withPositional = true);

// Binds the port index to the line and opens the master; prints a sentence
// naming the line and the reason when that fails and returns the code, or 0.
int32_t OpenMaster(const MasterOptions& options);

// Closes the master (and says so with --verbose).
void CloseMaster(int32_t port);

// The statistics of terminals 1..32 with any traffic, under headings; returns
// the table's text (empty when no terminal had traffic).
std::string StatisticsTable(int32_t port);
extern const char kStatisticsLegend[];

// Prints and takes every received message waiting; returns how many.
int PrintReceived(int32_t port);

}  // namespace dirir::tool
