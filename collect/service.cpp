// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// `dirir collect CONFIG`: the collector as a service, until SIGTERM or SIGINT;
// SIGHUP rereads the configuration.
#include <pthread.h>
#include <signal.h>

#include <cstdio>

#include "collect.h"
#include "collector.h"
#include "log.h"

namespace dirir::collect {

int RunCollector(const std::string& config_path, const RunOptions& options) {
    SetLogVerbose(options.verbose);
    Config config;
    std::vector<ConfigError> errors;
    if (!LoadConfig(config_path, config, errors)) {
        for (const ConfigError& error : errors) std::fprintf(stderr, "%s\n", error.Text().c_str());
        std::fprintf(stderr, "dirir collect: %zu error%s in %s; nothing was opened\n",
                     errors.size(), errors.size() == 1 ? "" : "s", config_path.c_str());
        return kExitUsage;
    }
    // The signals are taken by sigwait below, never by a handler in some thread:
    // every thread started from here on has them blocked.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    Collector collector(std::move(config));
    std::string error;
    if (!collector.Start(error)) {
        std::fprintf(stderr, "dirir collect: %s\n", error.c_str());
        return kExitFailure;
    }
    for (;;) {
        int received = 0;
        if (sigwait(&signals, &received) != 0) continue;
        if (received == SIGHUP) {
            Log("collector: SIGHUP, rereading " + config_path);
            collector.Reload();
            continue;
        }
        Log(std::string("collector: ") + (received == SIGTERM ? "SIGTERM" : "SIGINT") +
            ", stopping");
        break;
    }
    return collector.Stop() == 0 ? kExitOk : kExitFailure;
}

}  // namespace dirir::collect
