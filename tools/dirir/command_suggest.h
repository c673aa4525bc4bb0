// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// A command that is not one, or a group given without its command: said in
// a sentence with the nearest command(s), before the parser's own words.
#pragma once

#include <CLI/CLI.hpp>

namespace dirir::tool {

// True when argv names no command where one is needed; the sentence is then
// printed on stderr (the caller exits with the usage code).
bool RefuseUnknownCommand(CLI::App& app, int argc, char** argv);

}  // namespace dirir::tool
