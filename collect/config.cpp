// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The configuration file: top level, [store], [web], [[line]], [[radio]].
#include "config.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "config_parts.h"

namespace dirir::collect {

// Gives FILE:LINE:COLUMN: sentence, or FILE: sentence when the place has no line number, as when
// the file itself cannot be read.
std::string ConfigError::Text() const {
    std::string text = place.file;
    if (place.line > 0)
        text += ":" + std::to_string(place.line) + ":" + std::to_string(place.column);
    return text + ": " + message;
}

// Decides whether Reload leaves a line running, so a setting missing from this comparison would
// not take effect until a restart. `place` is left out: moving a line within the file does not
// restart it. Terminals compare in address order, since ParseTerminals sorts them, but jobs
// compare in file order.
bool LineConfig::SameLine(const LineConfig& o) const {
    auto same_terminals = [](const std::vector<TerminalConfig>& a,
                             const std::vector<TerminalConfig>& b) {
        // The form of std::equal with both ends also returns false when the lists differ in
        // length.
        return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                          [](const TerminalConfig& x, const TerminalConfig& y) {
                              return x.address == y.address && x.name == y.name &&
                                     x.weight == y.weight;
                          });
    };
    auto same_jobs = [](const std::vector<JobConfig>& a, const std::vector<JobConfig>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                          [](const JobConfig& x, const JobConfig& y) {
                              return x.kind == y.kind && x.file_number == y.file_number &&
                                     x.source_path == y.source_path && x.terminals == y.terminals &&
                                     x.every_ms == y.every_ms && x.at_minutes == y.at_minutes &&
                                     x.save == y.save && x.convert == y.convert;
                          });
    };
    return name == o.name && device == o.device && tcp == o.tcp && rate == o.rate &&
           network == o.network && same_terminals(terminals, o.terminals) &&
           poll_interval_ms == o.poll_interval_ms && timeout_ms == o.timeout_ms &&
           tries == o.tries && silent_after_polls == o.silent_after_polls &&
           same_jobs(jobs, o.jobs);
}

bool RadioConfig::SameRadio(const RadioConfig& o) const {
    return name == o.name && device == o.device && tcp == o.tcp && rate == o.rate;
}

// The pointer leads into `lines` and holds until that vector changes; null when no line has the
// name.
const LineConfig* Config::FindLine(const std::string& name) const {
    for (const LineConfig& line : lines)
        if (line.name == name) return &line;
    return nullptr;
}

const JobConfig* Config::FindJob(int id) const {
    for (const LineConfig& line : lines)
        for (const JobConfig& job : line.jobs)
            if (job.id == id) return &job;
    return nullptr;
}

// Takes relative paths from the configuration's folder, not the working directory: "../data/x.db"
// in /etc/dirir becomes /etc/data/x.db. An empty path stays empty, so a setting that was not given
// does not turn into the folder itself.
std::string ResolvePath(const std::string& folder, const std::string& path) {
    if (path.empty() || path.front() == '/') return path;
    return (std::filesystem::path(folder) / path).lexically_normal().string();
}

namespace {

bool ValidName(const std::string& name) {
    return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

std::string HostName() {
    char name[HOST_NAME_MAX + 1] = "";
    if (gethostname(name, sizeof name) != 0 || name[0] == '\0') return "collector";
    // POSIX leaves open whether a name cut to fit the buffer ends in a null byte, so one is put
    // there.
    name[HOST_NAME_MAX] = '\0';
    return name;
}

// Accepts a plain list of addresses or a table keyed by address that can also give a name and
// weight. Each bad entry is reported and the loop goes on, so one run shows the errors of the
// whole list.
void ParseTerminals(ConfigReader& reader, const toml::node& node, LineConfig& line) {
    auto add = [&](const toml::node& at, int64_t address, TerminalConfig terminal) {
        if (address < 1 || address > 32) {
            reader.Fail(at, "terminal " + std::to_string(address) + " is outside 1..32");
            return;
        }
        // Needed for the table form too: the keys 1 and 01 are different to TOML but give the same
        // address.
        for (const TerminalConfig& known : line.terminals)
            if (known.address == address) {
                reader.Fail(at, "terminal " + std::to_string(address) + " is listed twice");
                return;
            }
        terminal.address = static_cast<int>(address);
        line.terminals.push_back(terminal);
    };
    if (const toml::array* array = node.as_array()) {
        for (const toml::node& item : *array) {
            if (!item.is_integer())
                reader.Fail(item, "a terminal is a whole number 1..32");
            else
                add(item, item.as_integer()->get(), {});
        }
    } else if (const toml::table* table = node.as_table()) {
        for (auto&& [key, value] : *table) {
            const std::string text(key.str());
            char* end = nullptr;
            const long address = std::strtol(text.c_str(), &end, 10);
            // The end test refuses "1a", where strtol stops at the letter. An empty key needs its
            // own test, because there strtol stops at once on the terminating null. A number too
            // large for long comes back as LONG_MAX or LONG_MIN and fails the 1..32 check in
            // `add`.
            if (text.empty() || *end != '\0') {
                reader.Fail(reader.Place(key.source()),
                            "a terminal's key is its address 1..32, not \"" + text + "\"");
                continue;
            }
            TerminalConfig terminal;
            if (const toml::table* settings = value.as_table()) {
                reader.OnlyKeys(*settings, {"name", "weight"}, "terminal " + text);
                reader.Text(*settings, "name", terminal.name);
                reader.Integer(*settings, "weight", 0, 10, terminal.weight);
            } else {
                reader.Fail(value, "terminal " + text +
                                       " takes a table, e.g. { name = \"gate\", weight = 2 }");
            }
            // Runs even after a wrong value, so that a bad or repeated address is reported in the
            // same pass.
            add(value, address, terminal);
        }
    } else {
        reader.Fail(node,
                    "\"terminals\" must be a list [1, 2] or a table { 1 = { name = \"gate\" } }");
    }
    // Puts [3, 1] and [1, 3] in the same order, so that rewriting the list does not look like a
    // change to SameLine.
    std::sort(
        line.terminals.begin(), line.terminals.end(),
        [](const TerminalConfig& a, const TerminalConfig& b) { return a.address < b.address; });
}

// device or tcp, exactly one; tcp is "host:port".
void ParseAddress(ConfigReader& reader, const toml::table& table, const std::string& what,
                  std::string& device, std::string& tcp) {
    reader.Text(table, "device", device);
    reader.Text(table, "tcp", tcp);
    // Asks whether the key is present, not whether its text is empty: device = "" counts as given
    // and gets its own sentence below. Equal flags mean that both or neither were written.
    const bool has_device = table.contains("device"), has_tcp = table.contains("tcp");
    if (has_device == has_tcp) {
        reader.Fail(
            table,
            what + " needs exactly one of \"device\" (a serial device) or \"tcp\" (host:port)");
        return;
    }
    if (has_device && device.empty())
        reader.Fail(*table.get("device"), "\"device\" must name a device");
    if (has_tcp) {
        // The last colon separates the port, so a host with colons of its own, such as [::1]:4001,
        // still splits correctly.
        const size_t colon = tcp.rfind(':');
        const std::string port = colon == std::string::npos ? "" : tcp.substr(colon + 1);
        // At most five digits keeps std::stoi below from overflowing; the largest value it can
        // meet is 99999. The order of the test matters as well, since stoi throws on text without
        // digits.
        const bool digits =
            !port.empty() && port.size() <= 5 &&
            std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
        // A colon at position 0 means the host is missing. With no colon the port is empty and
        // `digits` is false.
        if (colon == 0 || !digits || std::stoi(port) < 1 || std::stoi(port) > 65535)
            reader.Fail(*table.get("tcp"),
                        "\"tcp\" must be host:port with a port 1..65535, not \"" + tcp + "\"");
    }
}

// What lines and radios share: name (default KIND<N>), device or tcp, rate.
void ParsePort(ConfigReader& reader, const toml::table& table, const std::string& kind, int index,
               SourcePlace& place, std::string& name, std::string& device, std::string& tcp,
               int& rate) {
    place = reader.Place(table);
    // `index` counts from 0, so the first [[line]] is line1 by default. The default takes part in
    // the check for repeated names: an unnamed second line clashes with another one that is named
    // "line2".
    name = kind + std::to_string(index + 1);
    if (reader.Text(table, "name", name) && !ValidName(name))
        reader.Fail(*table.get("name"),
                    "a " + kind + "'s name is 1..64 of a-z, 0-9, _ and -, not \"" + name + "\"");
    ParseAddress(reader, table, kind + " \"" + name + "\"", device, tcp);
    reader.Integer(table, "rate", 50, 4000000, rate);
}

// Fills one line from its table. `job_id` is the caller's counter and runs on from line to line:
// after a first line with two jobs, the next line's first job is number 3.
void ParseLine(ConfigReader& reader, const toml::table& table, const std::string& folder, int index,
               int& job_id, LineConfig& line) {
    reader.OnlyKeys(table,
                    {"name", "device", "tcp", "rate", "network", "terminals", "poll_interval_ms",
                     "timeout_ms", "tries", "silent_after_polls", "job"},
                    "[[line]]");
    ParsePort(reader, table, "line", index, line.place, line.name, line.device, line.tcp,
              line.rate);
    reader.Integer(table, "network", 1, 3, line.network);
    // Without the key, all 32 addresses are taken, unnamed and with weight 1.
    if (const toml::node* node = table.get("terminals"))
        ParseTerminals(reader, *node, line);
    else
        for (int address = 1; address <= 32; ++address) line.terminals.push_back({address, "", 1});
    // Rounds up to a multiple of 10 ms: 1 becomes 10, 25 becomes (25 + 9) / 10 * 10 = 30, and 30
    // stays 30.
    if (reader.Integer(table, "poll_interval_ms", 1, 600000, line.poll_interval_ms))
        line.poll_interval_ms = (line.poll_interval_ms + 9) / 10 * 10;
    reader.Integer(table, "timeout_ms", 10, 60000, line.timeout_ms);
    reader.Integer(table, "tries", 1, 10, line.tries);
    reader.Integer(table, "silent_after_polls", 1, 1000000, line.silent_after_polls);
    if (const toml::node* node = table.get("job")) {
        const toml::array* jobs = node->as_array();
        // Establishes that every item is a table, which the loop below relies on when it
        // dereferences as_table().
        if (jobs == nullptr || !jobs->is_array_of_tables()) {
            reader.Fail(*node, "jobs are written [[line.job]]");
            return;
        }
        for (const toml::node& item : *jobs) {
            JobConfig job;
            job.id = ++job_id;
            // Jobs are read last because ParseJob is handed the line, with its terminals and other
            // settings already in place.
            ParseJob(reader, *item.as_table(), line, folder, job);
            line.jobs.push_back(std::move(job));
        }
    }
}

void ParseRadio(ConfigReader& reader, const toml::table& table, int index, RadioConfig& radio) {
    reader.OnlyKeys(table, {"name", "device", "tcp", "rate"}, "[[radio]]");
    ParsePort(reader, table, "radio", index, radio.place, radio.name, radio.device, radio.tcp,
              radio.rate);
}

// Each [[name]] entry, or a sentence when `name` is not an array of tables.
std::vector<const toml::table*> Entries(ConfigReader& reader, const toml::table& root,
                                        const char* name) {
    // The pointers lead into `root`, so they hold while the parsed document lives. A missing name
    // gives an empty list and no error.
    std::vector<const toml::table*> entries;
    const toml::node* node = root.get(name);
    if (node == nullptr) return entries;
    const toml::array* array = node->as_array();
    if (array == nullptr || !array->is_array_of_tables()) {
        reader.Fail(*node, std::string("write each entry as [[") + name + "]]");
        return entries;
    }
    for (const toml::node& item : *array) entries.push_back(item.as_table());
    return entries;
}

// Returns null both for a missing section and for one of the wrong type; only the second is an
// error. Callers then go on with the defaults.
const toml::table* Section(ConfigReader& reader, const toml::table& root, const char* name) {
    const toml::node* node = root.get(name);
    if (node == nullptr) return nullptr;
    if (!node->is_table()) reader.Fail(*node, std::string("write it as a section [") + name + "]");
    return node->as_table();
}

// Reads the sections into `config`, whose folder must already be set for resolving paths. Errors
// are collected through the reader and do not end the reading.
void ParseRoot(ConfigReader& reader, const toml::table& root, Config& config) {
    reader.OnlyKeys(root, {"collector", "store", "web", "line", "radio"}, "the file");
    config.collector = HostName();
    if (reader.Text(root, "collector", config.collector) &&
        (config.collector.empty() || config.collector.size() > 64))
        reader.Fail(*root.get("collector"), "\"collector\" must be 1..64 characters");

    // The defaults go through the same path resolution as given values, so the database and the
    // spool land beside the configuration file.
    config.store.url = "sqlite:dirir-collect.db";
    config.store.spool = "dirir-collect.spool.db";
    if (const toml::table* store = Section(reader, root, "store")) {
        reader.OnlyKeys(*store,
                        {"url", "password_file", "spool", "commit_interval_ms", "backlog_limit"},
                        "[store]");
        reader.Text(*store, "url", config.store.url);
        reader.Text(*store, "password_file", config.store.password_file);
        reader.Text(*store, "spool", config.store.spool);
        reader.Integer(*store, "commit_interval_ms", 1, 100, config.store.commit_interval_ms);
        reader.Integer(*store, "backlog_limit", 100, 100000000, config.store.backlog_limit);
        const std::string& url = config.store.url;
        // rfind with position 0 looks only at the start of the text, so it is a prefix test.
        if (url.rfind("sqlite:", 0) != 0 && url.rfind("postgresql:", 0) != 0 &&
            url.rfind("postgres:", 0) != 0)
            reader.Fail(store->contains("url") ? *store->get("url")
                                               : static_cast<const toml::node&>(*store),
                        "\"url\" must start with sqlite: or postgresql:");
        // The default URL names a file, so a bare "sqlite:" can only come from the key itself, and
        // get("url") is not null here.
        if (url == "sqlite:")
            reader.Fail(*store->get("url"), "\"url\" must name a file after sqlite:");
    }
    // Only a sqlite URL holds a path to resolve; substr(7) drops the seven characters of
    // "sqlite:".
    if (config.store.url.rfind("sqlite:", 0) == 0)
        config.store.url = "sqlite:" + ResolvePath(config.folder, config.store.url.substr(7));
    config.store.password_file = ResolvePath(config.folder, config.store.password_file);
    config.store.spool = ResolvePath(config.folder, config.store.spool);

    if (const toml::table* web = Section(reader, root, "web")) {
        reader.OnlyKeys(*web, {"listen", "token_file"}, "[web]");
        reader.Text(*web, "listen", config.web.listen);
        reader.Text(*web, "token_file", config.web.token_file);
        config.web.token_file = ResolvePath(config.folder, config.web.token_file);
    }

    int job_id = 0;
    std::set<std::string> names;
    // Lines and radios share one set of names because the collector finds the target of an outbox
    // row by name alone, in either map.
    auto unique = [&](const std::string& name, const SourcePlace& place) {
        if (!names.insert(name).second)
            reader.Fail(place, "the name \"" + name + "\" is used by two lines or radios");
    };
    const auto lines = Entries(reader, root, "line");
    for (size_t i = 0; i < lines.size(); ++i) {
        LineConfig line;
        ParseLine(reader, *lines[i], config.folder, static_cast<int>(i), job_id, line);
        unique(line.name, line.place);
        config.lines.push_back(std::move(line));
    }
    const auto radios = Entries(reader, root, "radio");
    for (size_t i = 0; i < radios.size(); ++i) {
        RadioConfig radio;
        ParseRadio(reader, *radios[i], static_cast<int>(i), radio);
        unique(radio.name, radio.place);
        config.radios.push_back(std::move(radio));
    }
    // Reported only when nothing else is wrong: a badly written [[line]] also leaves the lists
    // empty and already has its own sentence.
    if (config.lines.empty() && config.radios.empty() && reader.ErrorCount() == 0)
        reader.Fail(reader.Place(root), "the configuration names no [[line]] and no [[radio]]");
}

}  // namespace

// Replaces `config` and appends to `errors`. On false, `config` may be partly filled, which is why
// Reload reads into a fresh one and keeps the running one until this succeeds.
bool ParseConfig(const std::string& text, const std::string& path, Config& config,
                 std::vector<ConfigError>& errors) {
    config = Config{};
    // Made absolute because Reload passes this path back to LoadConfig, and it must lead to the
    // same file even if the working directory has changed.
    config.path = std::filesystem::absolute(path).lexically_normal().string();
    config.folder = std::filesystem::path(config.path).parent_path().string();
    ConfigReader reader(path, errors);
    // The list may already hold errors from the caller, so success means that none were added, not
    // that it is empty.
    const size_t before = errors.size();
    try {
        const toml::table root = toml::parse(text, path);
        ParseRoot(reader, root, config);
    } catch (const toml::parse_error& e) {
        reader.Fail(reader.Place(e.source()), std::string(e.description()));
    }
    return errors.size() == before;
}

bool LoadConfig(const std::string& path, Config& config, std::vector<ConfigError>& errors) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        ConfigError error;
        error.place.file = path;
        error.message = "cannot read the configuration file";
        errors.push_back(std::move(error));
        return false;
    }
    std::stringstream text;
    text << file.rdbuf();
    return ParseConfig(text.str(), path, config, errors);
}

}  // namespace dirir::collect
