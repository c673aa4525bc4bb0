// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Fault injection state and the injected clock, kept by platform_threads.cpp
// and asked by the per-system parts of the platform services.
#pragma once

#include "common/platform.h"

namespace dirir {
namespace fault {

// True when the heap is to refuse this allocation (counts the allowed ones down).
bool HeapRefused();
bool ThreadPriorityRefused();
bool WakeEventRefused();
// The injected local-time source, or nullptr for the real clock.
LocalTimeSource InjectedLocalTime();

}  // namespace fault
}  // namespace dirir
