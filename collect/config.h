// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The collector's configuration as plain values: what one TOML file says,
// with every default filled in and every relative path made absolute.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dirir::collect {

// A place in the configuration file, for sentences that point at a key.
struct SourcePlace {
    std::string file;
    int line = 0;
    int column = 0;
};

struct ConfigError {
    SourcePlace place;
    std::string message;
    // "FILE:LINE:COLUMN: MESSAGE" (the compilers' form, so editors jump to it).
    std::string Text() const;
};

struct TerminalConfig {
    int address = 0;  // 1..32
    std::string name;
    int weight = 1;  // polls per cycle, as QVnetmPollTerm takes it
};

enum class JobKind { FetchFile, SetClock, SendFile, SendProgram };

struct JobConfig {
    int id = 0;  // 1.. in the file's order, over all lines; `run job N now` uses it
    std::string line;
    JobKind kind = JobKind::FetchFile;
    int file_number = 0;               // fetch_file
    std::string source_path;           // send_file / send_program (absolute)
    std::vector<int> terminals;        // empty: every terminal of the line
    int64_t every_ms = 0;              // 0 when the job runs `at`
    std::vector<int> at_minutes;       // minutes after local midnight, sorted
    std::string save;                  // fetch_file: the template, absolute
    std::vector<std::string> convert;  // "csv", "dbf"
    SourcePlace place;
};

struct LineConfig {
    std::string name;
    std::string device;  // a serial device path, or empty when tcp is set
    std::string tcp;     // "host:port"
    int rate = 9600;
    int network = 3;
    std::vector<TerminalConfig> terminals;
    int poll_interval_ms = 10;  // rounded up to whole 10 ms cycles
    int timeout_ms = 200;
    int tries = 3;
    int silent_after_polls = 10;  // terminal_silent after this many unanswered polls in a row
    std::vector<JobConfig> jobs;
    SourcePlace place;

    // The settings that need the line reopened when they change (SIGHUP).
    bool SameLine(const LineConfig& other) const;
    std::string Address() const { return tcp.empty() ? device : tcp; }
};

struct RadioConfig {
    std::string name;
    std::string device;
    std::string tcp;
    int rate = 9600;
    SourcePlace place;
    bool SameRadio(const RadioConfig& other) const;
    std::string Address() const { return tcp.empty() ? device : tcp; }
};

struct StoreConfig {
    std::string url;             // "sqlite:/abs/path.db" or "postgresql://..."
    std::string password_file;   // absolute, or empty
    std::string spool;           // absolute path of the local spool file
    int commit_interval_ms = 5;  // a batch is committed at most this long after its first row
    int backlog_limit = 100000;  // rows held in memory while the store refuses them
};

struct WebConfig {
    std::string listen = "127.0.0.1:8080";  // empty: no web listener
    std::string token_file;                 // absolute, or empty
};

struct Config {
    std::string path;    // the configuration file, absolute
    std::string folder;  // its folder: relative paths start here
    std::string collector;
    StoreConfig store;
    WebConfig web;
    std::vector<LineConfig> lines;
    std::vector<RadioConfig> radios;

    const LineConfig* FindLine(const std::string& name) const;
    const JobConfig* FindJob(int id) const;
};

// Parses and checks a configuration; on failure `errors` holds every fault
// found (each with its place) and the result is false. Opens nothing but the file.
bool LoadConfig(const std::string& path, Config& config, std::vector<ConfigError>& errors);
// The same from text (tests; `path` names the file in sentences and gives the folder).
bool ParseConfig(const std::string& text, const std::string& path, Config& config,
                 std::vector<ConfigError>& errors);

// "90s", "15m", "1h", "1d" -> milliseconds; false when malformed or below 1 s.
bool ParseDuration(const std::string& text, int64_t& milliseconds);

}  // namespace dirir::collect
