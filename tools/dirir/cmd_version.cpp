// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include <cstdio>

#include "DIRir32.h"
#include "command.h"
#include "speak.h"

namespace dirir::tool {
namespace {

int ShowVersion() {
    char text[14];
    int32_t rc = QVComVersion(text);
    Trace("QVComVersion", rc);
    std::printf("%s\n", text);
    return rc == 14 ? 0 : 1;
}

CommandRegistration registration([](CLI::App& app) {
    CLI::App* version = app.add_subcommand("version", "print the library's version text");
    Describe(*version, "dirir version");
    version->callback([] { std::exit(ShowVersion()); });
});

DemoRegistration demo(0, "library version", ShowVersion);

}  // namespace
}  // namespace dirir::tool
