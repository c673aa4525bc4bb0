// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The checks and the shell's commands around the collector itself.
#include <cstdio>

#include "collect.h"
#include "config.h"
#include "cp1252.h"
#include "store.h"

namespace dirir::collect {

namespace {

// Carries out two short commands: one checks a configuration, the other queues a message for a
// terminal. Both load the configuration through this helper, which prints each error and then
// their count. The send command does not talk to a terminal itself; it checks the line, the
// terminal and the text, then inserts an outbox row into the store. Wrong input ends with the
// usage code, trouble with the store with the failure code.
bool LoadOrSay(const std::string& path, Config& config) {
    std::vector<ConfigError> errors;
    if (LoadConfig(path, config, errors)) return true;
    for (const ConfigError& error : errors) std::fprintf(stderr, "%s\n", error.Text().c_str());
    std::fprintf(stderr, "dirir collect: %zu error%s in %s\n", errors.size(),
                 errors.size() == 1 ? "" : "s", path.c_str());
    return false;
}

}  // namespace

int CheckConfig(const std::string& config_path) {
    Config config;
    if (!LoadOrSay(config_path, config)) return kExitUsage;
    size_t jobs = 0;
    for (const LineConfig& line : config.lines) jobs += line.jobs.size();
    // rfind with position 0 can only match at the very start, so it tests for the prefix. Any URL
    // but an sqlite one is shown as just "postgresql", which keeps a host, user or password in it
    // off the screen.
    std::printf(
        "%s: collector \"%s\", %zu line%s, %zu radio link%s, %zu job%s; store %s\n",
        config_path.c_str(), config.collector.c_str(), config.lines.size(),
        config.lines.size() == 1 ? "" : "s", config.radios.size(),
        config.radios.size() == 1 ? "" : "s", jobs, jobs == 1 ? "" : "s",
        config.store.url.rfind("sqlite:", 0) == 0 ? config.store.url.c_str() : "postgresql");
    return kExitOk;
}

int SendMessage(const std::string& config_path, const std::string& line, int terminal,
                const std::string& text) {
    Config config;
    if (!LoadOrSay(config_path, config)) return kExitUsage;
    // Points into `config`, so it holds only while that object lives and is unchanged.
    const LineConfig* known = config.FindLine(line);
    if (known == nullptr) {
        std::fprintf(stderr, "dirir collect send: the configuration has no line \"%s\"\n",
                     line.c_str());
        return kExitUsage;
    }
    bool has_terminal = false;
    for (const TerminalConfig& t : known->terminals) has_terminal |= t.address == terminal;
    if (!has_terminal) {
        std::fprintf(stderr, "dirir collect send: line \"%s\" has no terminal %d\n", line.c_str(),
                     terminal);
        return kExitUsage;
    }
    std::string bytes;
    size_t bad_at = 0;
    // Only a check: the converted bytes are dropped and the row keeps the UTF-8 text. A character
    // with no byte in Windows-1252 is thus refused here, before anything is queued.
    if (!Utf8ToCp1252(text, bytes, bad_at)) {
        // The position counts from 0, the message from 1: a bad first character is reported as
        // character 1.
        std::fprintf(stderr,
                     "dirir collect send: the text cannot be sent: character %zu is not "
                     "in Windows-1252 (or not UTF-8)\n",
                     bad_at + 1);
        return kExitUsage;
    }
    StoreOptions options;
    options.url = config.store.url;
    options.password_file = config.store.password_file;
    options.collector = config.collector;
    options.exclusive = false;  // the running collector holds the store
    StoreError error;
    std::unique_ptr<Store> store = OpenStore(options, error);
    if (store == nullptr) {
        std::fprintf(stderr, "dirir collect send: %s\n", error.sentence.c_str());
        return kExitFailure;
    }
    OutboxRow row;
    row.collector = config.collector;
    row.line = line;
    row.terminal = terminal;
    row.text = text;
    int64_t id = 0;
    if (!store->InsertOutbox(row, id, error)) {
        std::fprintf(stderr, "dirir collect send: %s\n", error.sentence.c_str());
        return kExitFailure;
    }
    // Success means that the row is in the store, not that the terminal has the message.
    std::printf("queued as outbox row %lld for line %s, terminal %d\n", static_cast<long long>(id),
                line.c_str(), terminal);
    return kExitOk;
}

}  // namespace dirir::collect
