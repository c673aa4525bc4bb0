// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Sub-commands and demo steps register themselves, so each lives in a file of
// its own and main.cpp never changes when one is added.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <vector>

namespace dirir::tool {

using CommandSetup = std::function<void(CLI::App& app)>;

// Adds the sub-command(s) of one file to the tool.
struct CommandRegistration {
    explicit CommandRegistration(CommandSetup setup);
};

// One step of `dirir demo`; steps run in ascending order; a non-zero result
// stops the demo.
using DemoRun = std::function<int()>;
struct DemoRegistration {
    DemoRegistration(int order, std::string title, DemoRun run);
};

std::vector<CommandSetup>& Commands();

// The sub-command `name` of parent, created on first use, so several files can
// add to one group (`dirir sim terminals`, `dirir sim base`, `dirir netm ...`).
CLI::App& Subcommand(CLI::App& parent, const std::string& name, const std::string& description);

struct DemoStep {
    int order;
    std::string title;
    DemoRun run;
};
std::vector<DemoStep>& DemoSteps();

// `dirir demo`: the main job as a host does it, in plain words.
int RunMainJobDemo();

}  // namespace dirir::tool
