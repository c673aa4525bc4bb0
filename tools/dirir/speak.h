// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// How the tool talks: plain sentences on stdout, errors as sentences on
// stderr, the library's call names and raw results only with --verbose, and
// one exit-code scheme (0 success, 1 failure, 2 usage).
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstdio>
#include <string>

namespace dirir::tool {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// The footer every command's --help ends with.
extern const char kExitStatusText[];

// A malformed value: reported as a usage error (exit 2) before anything opens.
struct UsageError : CLI::ValidationError {
    explicit UsageError(const std::string& message) : CLI::ValidationError(message) {}
};

// Sets the command's footer: one example and the exit status.
void Describe(CLI::App& command, const std::string& example);

bool Verbose();
void SetVerbose(bool on);

// "--verbose" trace: "  QVnetmPollTerm(0, 1, 2) -> 0"; nothing otherwise.
void Trace(const std::string& call, int32_t rc);

// DIRirResultText as text, without the final period, first letter small, so it
// reads after a colon: "the terminal did not answer".
std::string ResultSentence(int32_t family, int32_t rc);

// Prints "dirir: <what>: <reason>" on stderr.
void Complain(const std::string& what, const std::string& reason);

// Status lines ("converted ...", progress, traces) go to stdout, or to
// stderr from the moment a command's data goes to stdout.
std::FILE* StatusStream();
void StatusToStderr();
// printf onto the status stream.
void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "2.5 s", "30 s".
std::string SecondsText(double seconds);

// True once SIGINT or SIGTERM came (after CatchInterrupt).
void CatchInterrupt();
bool Interrupted();

}  // namespace dirir::tool
