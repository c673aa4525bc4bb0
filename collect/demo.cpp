// `dirir collect --demo`: simulated lines, the collector on them, what it got.
#include <cstdio>

#include "collect.h"

namespace dirir::collect {

int RunDemo(int) {
    std::fprintf(stderr, "dirir collect: the demo is not built yet\n");
    return kExitFailure;
}

}  // namespace dirir::collect
