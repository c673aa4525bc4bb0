// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// `dirir collect`: the site's collection service (collect/), started from the tool.
#include <cstdlib>
#include <memory>
#include <string>

#include "collect.h"
#include "command.h"
#include "speak.h"

namespace dirir::tool {
namespace {

// Adds the `collect` command and its nested `send` to the command line and hands the parsed values
// to the functions in collect::. One CollectArgs holds the values of both; the callbacks share its
// ownership, so the variables the parser writes into are still there when a callback runs. CONFIG
// is stored apart for each command, since both take one. A callback that reaches its work ends the
// process with the status the collect:: function returns, so nothing after that call runs.
struct CollectArgs {
    std::string config;
    bool check = false;
    bool demo = false;
    int demo_seconds = 20;
    std::string send_config, send_line, send_text;
    int send_terminal = 0;
};

CommandRegistration registration([](CLI::App& app) {
    auto args = std::make_shared<CollectArgs>();
    CLI::App* collect = app.add_subcommand(
        "collect",
        "run the collection service: keep every line open, store what the terminals "
        "send, send the outbox, run the jobs");
    collect->add_option("CONFIG", args->config, "the configuration file (TOML)");
    collect->add_flag("--check", args->check,
                      "check the configuration without opening anything (errors: exit 2)");
    collect->add_flag("--demo", args->demo,
                      "run the collector on simulated lines in a temporary folder and show what "
                      "it collected");
    collect->add_option("--demo-seconds", args->demo_seconds, "how long the demo collects")
        ->check(CLI::Range(3, 3600));
    Describe(*collect, "dirir collect /etc/dirir/collect.toml");
    collect->callback([args, collect] {
        // With `send` on the command line the work belongs to its own callback. Without this
        // return the parent would go on with its own CONFIG, which is empty then, and refuse the
        // command.
        if (collect->get_subcommands().size() > 0) return;
        if (args->demo) std::exit(collect::RunDemo(args->demo_seconds));
        // The parser leaves CONFIG optional because --demo runs without one, so its absence is
        // refused here, after --demo and before --check.
        if (args->config.empty()) throw UsageError("give the configuration file (or --demo)");
        if (args->check) std::exit(collect::CheckConfig(args->config));
        collect::RunOptions options;
        options.verbose = Verbose();
        std::exit(collect::RunCollector(args->config, options));
    });

    CLI::App* send =
        collect->add_subcommand("send", "queue a message for a terminal in the collector's outbox");
    send->add_option("CONFIG", args->send_config, "the collector's configuration file")->required();
    send->add_option("LINE", args->send_line, "the line's name")->required();
    send->add_option("TERMINAL", args->send_terminal, "the terminal's address")
        ->required()
        ->check(CLI::Range(1, 32));
    send->add_option("TEXT", args->send_text, "the message (UTF-8; sent in Windows-1252)")
        ->required();
    Describe(*send, "dirir collect send /etc/dirir/collect.toml dock 2 \"load bay 4\"");
    send->callback([args] {
        std::exit(collect::SendMessage(args->send_config, args->send_line, args->send_terminal,
                                       args->send_text));
    });
});

}  // namespace
}  // namespace dirir::tool
