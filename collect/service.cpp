// The running collector.
#include <cstdio>

#include "collect.h"
#include "config.h"

namespace dirir::collect {

int RunCollector(const std::string& config_path, const RunOptions&) {
    Config config;
    std::vector<ConfigError> errors;
    if (!LoadConfig(config_path, config, errors)) {
        for (const ConfigError& error : errors) std::fprintf(stderr, "%s\n", error.Text().c_str());
        return kExitUsage;
    }
    std::fprintf(stderr, "dirir collect: the running collector is not built yet\n");
    return kExitFailure;
}

int RunDemo(int) {
    std::fprintf(stderr, "dirir collect: the demo is not built yet\n");
    return kExitFailure;
}

}  // namespace dirir::collect
