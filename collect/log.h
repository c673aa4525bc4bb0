// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The collector's log: one plain line per event on stderr, with the UTC time;
// transactions only with -v.
#pragma once

#include <string>

namespace dirir::collect {

void SetLogVerbose(bool on);
bool LogVerbose();
// "2027-01-02T15:04:05.123Z dock: line_opened /dev/ttyUSB0"
void Log(const std::string& text);
void LogDetail(const std::string& text);  // only with -v

}  // namespace dirir::collect
