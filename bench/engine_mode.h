// What the engine benchmarks share: the switch between the old fixed cycles
// and the workers that wait on their line, and the process figures they read.
#pragma once

#include <sys/resource.h>
#include <time.h>

#include "common/platform.h"

namespace bench {

// Workers started while it lives run the chosen engine.
struct EngineMode {
    explicit EngineMode(bool fixed) { dirir::SetFixedCycleEngines(fixed); }
    ~EngineMode() { dirir::SetFixedCycleEngines(false); }
};

inline double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Hundreds of lines need more descriptors than the default soft limit.
inline void RaiseFileLimit() {
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
}

}  // namespace bench
