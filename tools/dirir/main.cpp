#include <algorithm>
#include <cstdio>

#include "command.h"

namespace dirir::tool {

std::vector<CommandSetup>& Commands() {
    static std::vector<CommandSetup> commands;
    return commands;
}

std::vector<DemoStep>& DemoSteps() {
    static std::vector<DemoStep> steps;
    return steps;
}

CLI::App& Subcommand(CLI::App& parent, const std::string& name, const std::string& description) {
    for (CLI::App* existing : parent.get_subcommands({}))
        if (existing->get_name() == name) return *existing;
    CLI::App* created = parent.add_subcommand(name, description);
    created->require_subcommand(1);
    return *created;
}

CommandRegistration::CommandRegistration(CommandSetup setup) {
    Commands().push_back(std::move(setup));
}

DemoRegistration::DemoRegistration(int order, std::string title, DemoRun run) {
    DemoSteps().push_back({order, std::move(title), std::move(run)});
}

namespace {
int RunDemo() {
    auto steps = DemoSteps();
    std::stable_sort(steps.begin(), steps.end(),
                     [](const DemoStep& a, const DemoStep& b) { return a.order < b.order; });
    for (const DemoStep& step : steps) {
        std::printf("\n=== %s ===\n", step.title.c_str());
        std::fflush(stdout);
        if (int rc = step.run(); rc != 0) {
            std::printf("demo step failed: %s (%d)\n", step.title.c_str(), rc);
            return 1;
        }
    }
    std::printf("\ndemo finished: %zu steps\n", steps.size());
    return 0;
}
}  // namespace

}  // namespace dirir::tool

int main(int argc, char** argv) {
    using namespace dirir::tool;
    CLI::App app{"dirir - drive ports, terminal networks, radio links, XMODEM and data files"};
    app.require_subcommand(1);
    app.add_subcommand("demo", "run the main job on the built-in simulated network")
        ->callback([] { std::exit(RunDemo()); });
    for (const CommandSetup& setup : Commands()) setup(app);
    CLI11_PARSE(app, argc, argv);
    return 0;
}
