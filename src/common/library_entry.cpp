// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "common/library_entry.h"

#include "common/tick_timer.h"

namespace dirir {

void LibraryProcessAttach() {
    TickReset();
}

}  // namespace dirir
