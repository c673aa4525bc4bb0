// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// [[line.job]]: what runs, on which terminals, when, and where its file goes.
#include <algorithm>
#include <cctype>
#include <filesystem>

#include "config_parts.h"

namespace dirir::collect {

// Turns one job table of the TOML file into a JobConfig. ParseJob drives the work: it settles the
// job's kind first, because the checks on "number", "save" and "convert" depend on it, then reads
// the terminals, the schedule and the save path, and checks the conversions against that path
// last. The helpers for durations, clock times and save templates only judge text, while ParseJob
// turns their verdicts into errors with a place. A fault does not stop the parsing, so one pass
// can report several, and the caller learns of them only through the reader's error list.
bool ParseDuration(const std::string& text, int64_t& milliseconds) {
    size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
    // Exactly one unit letter must follow the digits, so "90s" passes while "1h30m", "15" and ""
    // do not. The nine-digit cap keeps std::stoll from throwing and the product inside 64 bits:
    // 999999999 days is about 8.6e16 ms.
    if (digits == 0 || digits > 9 || digits + 1 != text.size()) return false;
    const int64_t count = std::stoll(text.substr(0, digits));
    int64_t unit = 0;
    switch (text[digits]) {
        case 's':
            unit = 1000;
            break;
        case 'm':
            unit = 60 * 1000;
            break;
        case 'h':
            unit = 3600 * 1000;
            break;
        case 'd':
            unit = 86400 * 1000;
            break;
        default:
            return false;
    }
    milliseconds = count * unit;
    // Only a zero count can fail here, as the smallest unit is already 1000 ms. "0s" still writes
    // 0 to `milliseconds` before returning false.
    return milliseconds >= 1000;
}

namespace {

// Accepts only the five-character form: "07:30" gives 7 * 60 + 30 = 450, while "7:30" is refused.
// `minutes` is left alone on failure.
bool ParseClockTime(const std::string& text, int& minutes) {
    if (text.size() != 5 || text[2] != ':') return false;
    // Checked before std::stoi, which would throw on letters and accept a leading space or sign.
    for (size_t i : {0, 1, 3, 4})
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    const int hour = std::stoi(text.substr(0, 2));
    const int minute = std::stoi(text.substr(3, 2));
    if (hour > 23 || minute > 59) return false;
    minutes = hour * 60 + minute;
    return true;
}

// Only these placeholders expand, and each expands to digits, the line's name
// ([a-z0-9_-]) or a date: nothing a terminal says ever reaches a path.
const char* const kPlaceholders[] = {"line", "terminal", "file", "time", "date"};

// Empty when the template is sound, else what is wrong with it.
std::string CheckSaveTemplate(const std::string& save) {
    if (save.empty()) return "\"save\" must name a file";
    if (save.back() == '/') return "\"save\" must name a file, not a folder";
    size_t start = 0;
    // Compares whole path parts, so "a/../b" is refused but "a..b" is an ordinary name. The last
    // part ends at the end of the text, which moves `start` past save.size() and stops the loop.
    while (start <= save.size()) {
        size_t end = save.find('/', start);
        if (end == std::string::npos) end = save.size();
        const std::string part = save.substr(start, end - start);
        if (part == "..")
            return "\"save\" must stay inside its folder: \"..\" is not allowed in \"" + save +
                   "\"";
        start = end + 1;
    }
    // A name runs to the next "}", so a nested "{a{line}" yields the unknown name "a{line", and
    // "{}" yields an empty one, also unknown.
    for (size_t open = save.find('{'); open != std::string::npos; open = save.find('{', open + 1)) {
        const size_t close = save.find('}', open);
        if (close == std::string::npos) return "\"save\" has a \"{\" without its \"}\"";
        const std::string name = save.substr(open + 1, close - open - 1);
        if (std::find(std::begin(kPlaceholders), std::end(kPlaceholders), name) ==
            std::end(kPlaceholders))
            return "\"save\" has an unknown placeholder {" + name +
                   "} (known: {line}, {terminal}, {file}, {time}, {date})";
    }
    // Past the loop each "{" has its own "}", so a surplus "}" shows as unequal counts: "a}{line}"
    // has two against one.
    if (save.find('}') != std::string::npos &&
        std::count(save.begin(), save.end(), '}') != std::count(save.begin(), save.end(), '{'))
        return "\"save\" has a \"}\" without its \"{\"";
    return "";
}

}  // namespace

// Expects a fresh `job`, since terminals and times are appended to its lists, and a `line` whose
// name and terminals are already filled in, since the job's terminals are looked up there. The
// job's id is not set here.
void ParseJob(ConfigReader& reader, const toml::table& table, const LineConfig& line,
              const std::string& folder, JobConfig& job) {
    reader.OnlyKeys(table,
                    {"fetch_file", "set_clock", "send_file", "send_program", "number", "terminals",
                     "every", "at", "save", "convert"},
                    "[[line.job]]");
    job.line = line.name;
    job.place = reader.Place(table);
    // Counts the kind keys present. With several, the last one handled decides job.kind for the
    // checks below; with none, it keeps its default, FetchFile. Either way the count is reported
    // afterwards.
    int kinds = 0;
    if (table.contains("fetch_file")) {
        ++kinds;
        job.kind = JobKind::FetchFile;
        reader.Integer(table, "fetch_file", 1, 255, job.file_number);
    }
    if (table.contains("set_clock")) {
        ++kinds;
        job.kind = JobKind::SetClock;
        // Starts true so that a value of the wrong type, which Flag has already reported, does not
        // draw a second error.
        bool on = true;
        reader.Flag(table, "set_clock", on);
        if (!on)
            reader.Fail(*table.get("set_clock"),
                        "\"set_clock\" can only be true (leave the job out instead)");
    }
    for (const char* key : {"send_file", "send_program"}) {
        if (!table.contains(key)) continue;
        ++kinds;
        job.kind = std::string(key) == "send_file" ? JobKind::SendFile : JobKind::SendProgram;
        std::string path;
        if (reader.Text(table, key, path)) {
            if (path.empty())
                reader.Fail(*table.get(key), std::string("\"") + key + "\" must name a file");
            job.source_path = ResolvePath(folder, path);
        }
    }
    if (table.contains("number")) {
        if (job.kind == JobKind::SendFile)
            reader.Integer(table, "number", 1, 255, job.file_number);
        else
            reader.Fail(*table.get("number"),
                        "\"number\" (the terminal's file number) belongs to a send_file job");
    } else if (job.kind == JobKind::SendFile) {
        // A send_file job without "number" goes to file number 1.
        job.file_number = 1;
    }
    if (kinds != 1)
        reader.Fail(table,
                    "a job needs exactly one of fetch_file, set_clock, send_file, send_program");

    if (const toml::node* node = table.get("terminals")) {
        const toml::array* array = node->as_array();
        if (array == nullptr) {
            reader.Fail(*node, "the job's \"terminals\" must be a list of addresses, e.g. [1, 2]");
        } else {
            for (const toml::node& item : *array) {
                // value<int64_t>() also converts a whole float such as 1.0, hence the separate
                // is_integer() test. An empty result makes `known` false, so the later uses of
                // *number are reached only with a value.
                const auto number = item.value<int64_t>();
                const bool known =
                    number &&
                    std::any_of(line.terminals.begin(), line.terminals.end(),
                                [&](const TerminalConfig& t) { return t.address == *number; });
                if (!item.is_integer() || !known)
                    reader.Fail(item, "the job's terminal must be one of line \"" + line.name +
                                          "\"'s terminals");
                else if (std::find(job.terminals.begin(), job.terminals.end(), *number) !=
                         job.terminals.end())
                    reader.Fail(item, "terminal " + std::to_string(*number) + " is listed twice");
                else
                    job.terminals.push_back(static_cast<int>(*number));
            }
        }
    }

    const bool every = table.contains("every"), at = table.contains("at");
    // Equal flags mean both keys or neither. Whichever schedule is present is still parsed, so its
    // own faults are reported too.
    if (every == at) reader.Fail(table, "a job needs exactly one of \"every\" or \"at\"");
    std::string every_text;
    if (every && reader.Text(table, "every", every_text) &&
        !ParseDuration(every_text, job.every_ms))
        reader.Fail(
            *table.get("every"),
            "\"every\" must be a number and a unit (90s, 15m, 1h, 1d), at least 1s, not \"" +
                every_text + "\"");
    std::vector<std::string> times;
    if (at && reader.Texts(table, "at", times)) {
        // Texts succeeded on a key that is present, so the node is an array, and times[i] comes
        // from its entry i. That lets an error point at the exact entry.
        const toml::array& array = *table.get("at")->as_array();
        if (times.empty()) reader.Fail(array, "\"at\" must list at least one time");
        for (size_t i = 0; i < times.size(); ++i) {
            int minutes = 0;
            if (!ParseClockTime(times[i], minutes))
                reader.Fail(*array.get(i),
                            "impossible time \"" + times[i] + "\" (want HH:MM, 00:00..23:59)");
            else
                job.at_minutes.push_back(minutes);
        }
        // std::unique drops only neighbouring duplicates, so the sort must come first. "18:00",
        // "06:00", "18:00" become 1080, 360, 1080 and end as 360, 1080; the repeat is dropped
        // without an error.
        std::sort(job.at_minutes.begin(), job.at_minutes.end());
        job.at_minutes.erase(std::unique(job.at_minutes.begin(), job.at_minutes.end()),
                             job.at_minutes.end());
    }

    std::string save = "files/{line}/{terminal}/{file}-{time}.dat";
    if (table.contains("save") && job.kind != JobKind::FetchFile)
        reader.Fail(*table.get("save"), "\"save\" belongs to a fetch_file job");
    // Without the key, Text returns true and leaves the default template, which then goes through
    // the same check and path resolution.
    if (reader.Text(table, "save", save)) {
        const std::string fault = CheckSaveTemplate(save);
        if (!fault.empty())
            reader.Fail(table.contains("save") ? reader.Place(*table.get("save")) : job.place,
                        fault);
        // Resolved even after a template fault, because the conversion check below compares
        // against job.save's extension.
        job.save = ResolvePath(folder, save);
    }
    if (table.contains("convert") && job.kind != JobKind::FetchFile)
        reader.Fail(*table.get("convert"), "\"convert\" belongs to a fetch_file job");
    if (reader.Texts(table, "convert", job.convert)) {
        // Null when the key is absent, but job.convert is then still empty and the loop never uses
        // it.
        const toml::node* node = table.get("convert");
        for (size_t i = 0; i < job.convert.size(); ++i) {
            const std::string& kind = job.convert[i];
            // A save path ending in ".csv" clashes with the "csv" conversion, as the extension
            // equals "." plus the kind. For repeats, std::find gives the first copy, so in "csv",
            // "dbf", "csv" only the entry at index 2 is reported.
            if (kind != "csv" && kind != "dbf")
                reader.Fail(*node->as_array()->get(i),
                            "unknown conversion \"" + kind + "\" (known: csv, dbf)");
            else if (std::filesystem::path(job.save).extension() == "." + kind)
                reader.Fail(*node->as_array()->get(i),
                            "the " + kind +
                                " conversion would replace the saved file itself (give \"save\" "
                                "another extension)");
            else if (std::count(job.convert.begin(), job.convert.end(), kind) > 1 &&
                     std::find(job.convert.begin(), job.convert.end(), kind) !=
                         job.convert.begin() + static_cast<long>(i))
                reader.Fail(*node->as_array()->get(i),
                            "conversion \"" + kind + "\" is listed twice");
        }
    }
}

}  // namespace dirir::collect
