// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// What a running line needs from the collector around it.
#pragma once

#include <string>

#include "row_writer.h"
#include "status.h"
#include "store_holder.h"

namespace dirir::collect {

struct LineContext {
    std::string collector;
    RowWriter& writer;
    StatusModel& status;
    StoreHolder& store;
    Millis started_at;  // `every` jobs count from here
};

// Result of an outbox row the collector refused itself (unknown line or
// terminal, text not in Windows-1252); the library's codes are negative too
// but never this low.
constexpr int kOutboxRefused = -1000;

}  // namespace dirir::collect
