// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// What the status page may ask of the collector.
#include "collector.h"
#include "cp1252.h"

namespace dirir::collect {

namespace {
constexpr size_t kLongestMessage = 1014;  // what one network-master message carries
}

// Checks the address and the text, stores the row, then wakes the line. lines_lock_ is released in
// between, so a slow store does not hold up the other users of the maps.
CommandResult Collector::QueueOutbox(const std::string& line, int terminal,
                                     const std::string& text) {
    bool known_line = false, known_terminal = false;
    {
        std::lock_guard<std::mutex> hold(lines_lock_);
        if (auto found = lines_.find(line); found != lines_.end()) {
            known_line = true;
            for (const TerminalConfig& t : found->second->config().terminals)
                known_terminal |= t.address == terminal;
        } else if (radios_.count(line) != 0) {
            known_line = true;
            // A radio link has no terminal list to search; its addresses run from 0 to
            // kRadioTerminals - 1.
            known_terminal = terminal >= 0 && terminal < kRadioTerminals;
        }
    }
    if (!known_line) return {CommandResult::NotFound, "there is no line \"" + line + "\"", 0};
    if (!known_terminal)
        return {CommandResult::NotFound,
                "line \"" + line + "\" has no terminal " + std::to_string(terminal), 0};
    std::string bytes;
    size_t bad_at = 0;
    // bad_at counts from 0 and the sentence from 1, so a bad first character is reported as
    // character 1.
    if (!Utf8ToCp1252(text, bytes, bad_at))
        return {CommandResult::BadRequest,
                "character " + std::to_string(bad_at + 1) + " of the text is not in Windows-1252",
                0};
    // The limit applies to the converted bytes: a euro sign takes three bytes in UTF-8 but one in
    // Windows-1252, so 1014 of them still fit. The row keeps the UTF-8 text.
    if (bytes.size() > kLongestMessage)
        return {CommandResult::BadRequest,
                "the text is longer than " + std::to_string(kLongestMessage) + " bytes", 0};
    std::shared_ptr<Store> store = store_.Get();
    if (store == nullptr) return {CommandResult::Unavailable, "the store is not open", 0};
    OutboxRow row;
    row.collector = config_.collector;
    row.line = line;
    row.terminal = terminal;
    row.text = text;
    StoreError error;
    int64_t id = 0;
    if (!store->InsertOutbox(row, id, error))
        return {CommandResult::Unavailable, error.sentence, 0};
    // Looked up afresh, since Reload may have removed or replaced the line during the insert. If
    // it is gone, the row is stored all the same and WatchOutbox deals with it.
    std::lock_guard<std::mutex> hold(lines_lock_);
    if (auto found = lines_.find(line); found != lines_.end()) found->second->OutboxWaiting();
    if (auto found = radios_.find(line); found != radios_.end()) found->second->OutboxWaiting();
    return {CommandResult::Ok, "", id};
}

// Searches the lines by job number, which ParseRoot counts through the whole file; radio links
// have no jobs.
CommandResult Collector::RunJobNow(int job) {
    std::lock_guard<std::mutex> hold(lines_lock_);
    for (auto& [name, line] : lines_)
        for (const JobConfig& known : line->config().jobs)
            if (known.id == job) return line->RunJobNow(job);
    return {CommandResult::NotFound, "there is no job " + std::to_string(job), 0};
}

// Tells a radio link, which exists but cannot do this, from a name that is not known at all.
CommandResult Collector::SetClocks(const std::string& line) {
    std::lock_guard<std::mutex> hold(lines_lock_);
    auto found = lines_.find(line);
    if (found != lines_.end()) return found->second->SetClocks();
    if (radios_.count(line) != 0)
        return {CommandResult::BadRequest, "a radio link's terminals keep their own clocks", 0};
    return {CommandResult::NotFound, "there is no line \"" + line + "\"", 0};
}

}  // namespace dirir::collect
