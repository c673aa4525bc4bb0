// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "speak.h"

#include <atomic>
#include <csignal>
#include <cstdarg>
#include <cstdio>

#include "DIRir32.h"

namespace dirir::tool {

// Decides where the tool's words go and how library results read. Say and Trace write to
// StatusStream, which is stdout until StatusToStderr moves it, while Complain writes to stderr,
// often with a reason worded by ResultSentence. The verbose switch and the stream are
// process-wide, so a change holds for every later call. Interrupts are only recorded here: after
// CatchInterrupt, a running loop has to ask Interrupted itself.
const char kExitStatusText[] =
    "Exit status: 0 success, 1 failure (a line, terminal, transfer or file), 2 usage error.";

namespace {
bool gVerbose = false;
std::FILE* gStatus = nullptr;  // stdout until StatusToStderr
// Atomic because a signal handler writes it while normal code reads it.
std::atomic<bool> gInterrupted{false};
extern "C" void OnInterrupt(int) {
    gInterrupted = true;
}
}  // namespace

void Describe(CLI::App& command, const std::string& example) {
    command.footer("Example:\n  " + example + "\n\n" + kExitStatusText);
}

bool Verbose() {
    return gVerbose;
}

void SetVerbose(bool on) {
    gVerbose = on;
}

std::FILE* StatusStream() {
    return gStatus != nullptr ? gStatus : stdout;
}

void StatusToStderr() {
    // Sends out what is already buffered before status text changes streams.
    std::fflush(stdout);
    gStatus = stderr;
}

void Say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(StatusStream(), format, args);
    va_end(args);
}

std::string SecondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", seconds);
    return text;
}

void Trace(const std::string& call, int32_t rc) {
    if (gVerbose) Say("  [%s -> %d]\n", call.c_str(), rc);
}

std::string ResultSentence(int32_t family, int32_t rc) {
    char text[256];
    DIRirResultText(family, rc, text, sizeof text);
    std::string s = text;
    if (!s.empty() && s.back() == '.') s.pop_back();
    // "No reply", "The port", "A block": small after a colon; "DTR", "CRC" stay.
    if (s.size() > 1 && s[0] >= 'A' && s[0] <= 'Z' && !(s[1] >= 'A' && s[1] <= 'Z'))
        s[0] = static_cast<char>(s[0] - 'A' + 'a');
    if (gVerbose) s += " (" + std::to_string(rc) + ")";
    return s;
}

void Complain(const std::string& what, const std::string& reason) {
    // Puts earlier output ahead of the error when both streams end in the same place.
    std::fflush(stdout);
    std::fprintf(stderr, "dirir: %s: %s\n", what.c_str(), reason.c_str());
}

void CatchInterrupt() {
    // Cleared before the handlers go in; clearing afterwards could lose a signal that had just
    // come.
    gInterrupted = false;
    // Zeroed flags leave SA_RESTART off, so a blocking system call can return early with EINTR and
    // let its loop see the interrupt.
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool Interrupted() {
    return gInterrupted.load();
}

}  // namespace dirir::tool
