// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// When jobs run: `every` counted from the collector's start, `at` at local
// clock times, and a run missed while the collector was down made up once at
// start. Pure functions of the times given, so tests need no clock.
#pragma once

#include <string>

#include "config.h"
#include "store.h"

namespace dirir::collect {

// The first run strictly after `after`.
Millis NextRun(const JobConfig& job, Millis start, Millis after);

// Whether a run fell due between the last one (0: never ran) and `start`.
bool MissedRun(const JobConfig& job, Millis last_run, Millis start);

// What the job does and when, stable across restarts and reordering; its
// events' details start with it ("fetch_file 5 on 2 every 15m").
std::string JobKey(const JobConfig& job);
std::string JobWhat(const JobConfig& job);  // "fetch file 5", "set clock"
std::string JobWhen(const JobConfig& job);  // "every 15m", "at 02:00, 14:00"

}  // namespace dirir::collect
