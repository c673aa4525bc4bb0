// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "job_schedule.h"

#include <cstdio>
#include <ctime>

namespace dirir::collect {

namespace {

// The instant of local hh:mm on the day of `day` plus `days_after` days.
Millis LocalTimeOn(Millis day, int days_after, int minutes) {
    // Millis counts milliseconds, time_t seconds; the part below a second is dropped.
    const time_t seconds = static_cast<time_t>(day / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    // The day may run past the month's end, as mktime carries it over: January 31 plus 1 becomes
    // February 1. Adding 24 hours instead would miss the clock time when daylight saving changes.
    local.tm_mday += days_after;
    local.tm_hour = minutes / 60;
    local.tm_min = minutes % 60;
    local.tm_sec = 0;
    local.tm_isdst = -1;  // whatever daylight saving says on that day
    return static_cast<Millis>(mktime(&local)) * 1000;
}

// Takes the largest unit that divides evenly: 5400000 ms is no whole number of days or hours and
// gives "90m", while 1500 ms falls through to "1500ms".
std::string Duration(int64_t ms) {
    const std::pair<int64_t, const char*> units[] = {
        {86400000, "d"}, {3600000, "h"}, {60000, "m"}, {1000, "s"}};
    for (const auto& [size, unit] : units)
        if (ms % size == 0) return std::to_string(ms / size) + unit;
    return std::to_string(ms) + "ms";
}

}  // namespace

Millis NextRun(const JobConfig& job, Millis start, Millis after) {
    if (job.every_ms > 0) {
        // The first run comes one full interval after the start, not at the start itself.
        if (after < start) return start + job.every_ms;
        // Rounds down to whole intervals and adds one, which keeps the result strictly later:
        // start 1000, every 500 and after 1500 give 2000.
        return start + ((after - start) / job.every_ms + 1) * job.every_ms;
    }
    // 0 stands for no run found, and is the result when there are no clock times.
    Millis best = 0;
    // Keeps the earliest hit of the first day that has one, so the times need no order. At 15:00
    // with 02:00 and 14:00 both are past today, and tomorrow's 02:00 wins.
    for (int days = 0; days <= 2 && best == 0; ++days)
        for (int minutes : job.at_minutes) {
            const Millis at = LocalTimeOn(after, days, minutes);
            if (at > after && (best == 0 || at < best)) best = at;
        }
    return best;
}

bool MissedRun(const JobConfig& job, Millis last_run, Millis start) {
    if (last_run <= 0) return false;
    // A run due exactly at the start counts as missed: last at 10:00, every 15 minutes, start at
    // 10:15.
    if (job.every_ms > 0) return last_run + job.every_ms <= start;
    // The second argument has no effect here, since clock times do not depend on the start.
    const Millis next = NextRun(job, last_run, last_run);
    return next != 0 && next <= start;
}

// This text is part of JobKey, so new wording here changes the keys of existing jobs.
std::string JobWhat(const JobConfig& job) {
    switch (job.kind) {
        case JobKind::FetchFile:
            return "fetch file " + std::to_string(job.file_number);
        case JobKind::SetClock:
            return "set clock";
        case JobKind::SendFile:
            return "send file " + std::to_string(job.file_number) + " " + job.source_path;
        case JobKind::SendProgram:
            return "send program " + job.source_path;
    }
    return "";
}

std::string JobWhen(const JobConfig& job) {
    if (job.every_ms > 0) return "every " + Duration(job.every_ms);
    std::string text = "at ";
    for (size_t i = 0; i < job.at_minutes.size(); ++i) {
        char clock[8];
        // 870 minutes print as "14:30"; the remainder by 100 holds the hours to two digits.
        std::snprintf(clock, sizeof clock, "%02d:%02d", job.at_minutes[i] / 60 % 100,
                      job.at_minutes[i] % 60);
        text += (i == 0 ? "" : ", ") + std::string(clock);
    }
    return text;
}

// Terminals go in as the vector orders them, so 2 3 and 3 2 make different keys. An example is
// "fetch file 5 on terminals 3 every 8s".
std::string JobKey(const JobConfig& job) {
    std::string on = "every terminal";
    if (!job.terminals.empty()) {
        on = "terminals";
        for (int terminal : job.terminals) on += " " + std::to_string(terminal);
    }
    return JobWhat(job) + " on " + on + " " + JobWhen(job);
}

}  // namespace dirir::collect
