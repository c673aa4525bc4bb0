// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <exception>

#include "DIRir32.h"
#include "command.h"
#include "command_suggest.h"
#include "speak.h"

namespace dirir::tool {

// Assembles the dirir command tree from registered pieces and runs the command that was given.
// CommandRegistration and DemoRegistration objects append to the lists behind Commands and
// DemoSteps; at namespace scope they do so before main. Then main applies each setup to the app,
// adjusts repeatable options across the finished tree, and parses. The work of a command happens
// in callbacks during the parse, and main folds what is left into the three exit codes.
std::vector<CommandSetup>& Commands() {
    // A function-local static is built on first use. Registrations in different source files run
    // in no fixed order, so a plain global might not exist yet when the first one arrives.
    static std::vector<CommandSetup> commands;
    return commands;
}

std::vector<DemoStep>& DemoSteps() {
    static std::vector<DemoStep> steps;
    return steps;
}

CLI::App& Subcommand(CLI::App& parent, const std::string& name, const std::string& description) {
    // The empty filter yields every subcommand; without an argument CLI11 gives only those already
    // parsed. Finding an existing group lets several setups share it, whichever runs first, and
    // the first description stays.
    for (CLI::App* existing : parent.get_subcommands({}))
        if (existing->get_name() == name) return *existing;
    CLI::App* created = parent.add_subcommand(name, description);
    created->require_subcommand(1);
    created->footer(kExitStatusText);
    return *created;
}

CommandRegistration::CommandRegistration(CommandSetup setup) {
    Commands().push_back(std::move(setup));
}

DemoRegistration::DemoRegistration(int order, std::string title, DemoRun run) {
    DemoSteps().push_back({order, std::move(title), std::move(run)});
}

namespace {

// The call-by-call walkthrough: every step shows the library's calls and
// their raw results.
int RunCallsDemo() {
    SetVerbose(true);
    // A copy, so sorting leaves the registered list as it was.
    auto steps = DemoSteps();
    // Stable, so steps with the same order number keep their registration order.
    std::stable_sort(steps.begin(), steps.end(),
                     [](const DemoStep& a, const DemoStep& b) { return a.order < b.order; });
    for (const DemoStep& step : steps) {
        std::printf("\n=== %s ===\n", step.title.c_str());
        std::fflush(stdout);
        if (int rc = step.run(); rc != 0) {
            std::printf("demo step failed: %s (%d)\n", step.title.c_str(), rc);
            return kExitFailure;
        }
    }
    std::printf("\ndemo finished: %zu steps\n", steps.size());
    return kExitOk;
}

// Repeatable options take one value each time (so "--msg 1:x /dev/ttyUSB0"
// leaves the line alone) and start empty ("[]" says nothing in --help).
void OneValuePerRepeat(CLI::App& command) {
    for (CLI::Option* option : command.get_options()) {
        // Positionals and options taking at most one value keep their settings.
        if (option->get_positional() || option->get_items_expected_max() <= 1) continue;
        option->allow_extra_args(false);
        if (option->get_default_str() == "[]") option->default_str("");
    }
    // Only options that already exist are reached, so this has to run after the last setup.
    for (CLI::App* sub : command.get_subcommands({})) OneValuePerRepeat(*sub);
}

std::string VersionText() {
    char text[16] = "";
    QVComVersion(text);
    return "dirir 2.36 (" + std::string(text) + ")";
}

}  // namespace

}  // namespace dirir::tool

int main(int argc, char** argv) {
    using namespace dirir::tool;
    // Line by line into a pipe or a log too, as a long run goes on.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // The terminal's encoding, for the text the library gives in Windows-1252.
    std::setlocale(LC_CTYPE, "");
    CLI::App app{"dirir - drive ports, terminal networks, radio links, XMODEM and data files"};
    app.name("dirir");
    // Set before the first add_subcommand: CLI11 copies the option defaults and the fallthrough
    // setting into a subcommand as it is created.
    app.option_defaults()->always_capture_default();
    // Lets a main option follow the command, so "dirir demo -v" hands -v up to the app.
    app.fallthrough();
    app.require_subcommand(1);
    app.set_version_flag("--version", VersionText);
    app.set_help_all_flag("--help-all", "print the help of every command and exit");
    bool verbose = false;
    app.add_flag("-v,--verbose", verbose, "also show the library's calls and their raw results")
        ->each([](const std::string&) { SetVerbose(true); });
    app.footer(std::string("Run 'dirir COMMAND --help' for a command's options.\n\n") +
               kExitStatusText);
    auto calls = std::make_shared<bool>(false);
    CLI::App* demo = app.add_subcommand(
        "demo", "show the main job on simulated terminals, a base station and a test line");
    demo->add_flag("--calls", *calls, "walk through the library's calls one by one instead");
    Describe(*demo, "dirir demo");
    // Exits from inside the parse, so the demo's own result becomes the exit status and nothing
    // after app.parse runs.
    demo->callback([calls] { std::exit(*calls ? RunCallsDemo() : RunMainJobDemo()); });
    // The order across source files is not fixed, so a setup must not count on another having run.
    for (const CommandSetup& setup : Commands()) setup(app);
    OneValuePerRepeat(app);
    app.failure_message([](const CLI::App* command, const CLI::Error& e) {
        // The command that failed is the deepest one that was given.
        std::string path = command->get_name();
        // Follows the parsed subcommands down. For "dirir sim base" with a bad option, path grows
        // from "dirir" to "dirir sim" to "dirir sim base", where the list is empty and the walk
        // ends.
        for (const CLI::App* at = command; at != nullptr;) {
            const CLI::App* next = nullptr;
            for (const CLI::App* sub : at->get_subcommands()) next = sub;
            if (next != nullptr) path += " " + next->get_name();
            at = next;
        }
        return "dirir: " + std::string(e.what()) + "\nRun '" + path + " --help' for the options.\n";
    });
    if (RefuseUnknownCommand(app, argc, argv)) return kExitUsage;
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 also throws for --help and --version; exit prints their text and returns 0. Its
        // other codes are all reported as 2.
        const int code = app.exit(e);
        return code == 0 ? kExitOk : kExitUsage;
    } catch (const std::exception& e) {
        // UsageError derives from a CLI::ParseError and is taken above, so this is for other
        // exceptions.
        Complain("unexpected failure", e.what());
        return kExitFailure;
    }
    return kExitOk;
}
