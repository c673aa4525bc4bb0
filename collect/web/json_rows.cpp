// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "json_rows.h"

namespace dirir::collect::web {

namespace {

// A time of zero or less stands for "not yet" and becomes null instead of a date in 1970.
Json TimeOrNull(Millis at) {
    return at > 0 ? Json(IsoTime(at)) : Json(nullptr);
}

// The age is held at zero when the event is later than now: at 10500 with now 10000 gives 0, not
// -500.
Json AgoOrNull(Millis at, Millis now) {
    return at > 0 ? Json(std::max<Millis>(0, now - at)) : Json(nullptr);
}

bool EndsWith(const std::string& text, const std::string& end) {
    // The size comparison must come first, since the unsigned subtraction after it would wrap
    // around for a text shorter than the ending.
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

// Answers and timeouts are summed over the line's terminals, while polls and errors are the line's
// own counters, so errors need not equal the sum of the terminals' errors. Terminals appear by
// address only; TerminalJson gives their details.
Json LineJson(const LineStatus& line, const std::vector<JobStatus>& jobs, Millis now) {
    int64_t answers = 0, timeouts = 0;
    Json addresses = Json::array();
    for (const TerminalStatus& t : line.terminals) {
        answers += t.answers;
        timeouts += t.timeouts;
        addresses.push_back(t.address);
    }
    Json job_list = Json::array();
    for (const JobStatus& job : jobs) {
        // The list may hold jobs of other lines; the line's name is what ties a job to it.
        if (job.line != line.name) continue;
        job_list.push_back({{"id", job.id},
                            {"what", job.what},
                            {"when", job.when},
                            {"next_run", TimeOrNull(job.next_run)},
                            {"last_run", TimeOrNull(job.last_run)},
                            {"last_result", job.last_result},
                            {"running", job.running}});
    }
    Json samples = Json::array();
    for (const MinuteCounts& m : line.history)
        samples.push_back({{"at", IsoTime(m.minute * 60000)},
                           {"polls", m.polls},
                           {"answers", m.answers},
                           {"errors", m.errors}});
    // The reopening countdown is given only in the Failed state and with a reopening time set.
    // With reopen_at 12000 it is 3000 at now 9000 and 0 at now 12500; in other states it is null.
    const bool failed = line.state == LineState::Failed;
    return {{"name", line.name},
            {"kind", line.kind},
            {"address", line.address},
            {"rate", line.rate},
            {"state", LineStateName(line.state)},
            {"reason", line.reason},
            {"reopen_in_ms", failed && line.reopen_at > 0
                                 ? Json(std::max<Millis>(0, line.reopen_at - now))
                                 : Json(nullptr)},
            {"state_since", TimeOrNull(line.state_since)},
            {"transfer_running", line.transfer_running},
            {"polls_per_s", line.polls_per_second},
            {"polls", line.polls},
            {"answers", answers},
            {"timeouts", timeouts},
            {"errors", line.errors},
            {"last_event", line.last_event_at > 0
                               ? Json{{"text", line.last_event},
                                      {"at", IsoTime(line.last_event_at)},
                                      {"ago_ms", std::max<Millis>(0, now - line.last_event_at)}}
                               : Json(nullptr)},
            {"terminal_count", line.terminals.size()},
            {"terminals", addresses},
            {"jobs", job_list},
            {"history", {{"step_s", 60}, {"samples", samples}}}};
}

// The last answer's time and its age test the same value, so they are either both null or both
// set.
Json TerminalJson(const TerminalStatus& t, Millis now) {
    return {{"address", t.address},
            {"name", t.name},
            {"last_answer_at", TimeOrNull(t.last_answer)},
            {"last_answer_ago_ms", AgoOrNull(t.last_answer, now)},
            {"polls", t.polls},
            {"answers", t.answers},
            {"timeouts", t.timeouts},
            {"errors", t.errors},
            {"silent", t.silent}};
}

// The body travels as Base64 because it may hold bytes that are not valid UTF-8, which SendJson
// would replace. The text field has no such protection and can reach the client with U+FFFD in it.
Json MessageJson(const StoredMessage& m) {
    return {{"id", m.id},
            {"collector", m.row.key.collector},
            {"line", m.row.key.line},
            {"terminal", m.row.terminal},
            {"received_at", IsoTime(m.row.received_at)},
            {"text", m.row.text},
            {"body_base64", Base64(m.row.body)}};
}

// An event without a line or a terminal gets null there, so a client need not know that the row
// marks this with an empty name or a number not above zero.
Json EventJson(const StoredEvent& e) {
    return {{"id", e.id},
            {"collector", e.row.key.collector},
            {"line", e.row.key.line.empty() ? Json(nullptr) : Json(e.row.key.line)},
            {"terminal", e.row.terminal > 0 ? Json(e.row.terminal) : Json(nullptr)},
            {"at", IsoTime(e.row.at)},
            {"kind", e.row.kind},
            {"detail", e.row.detail}};
}

Json FileJson(const StoredFile& f) {
    // Starts as an object so that a file with no forms gives {} and not null. File 42 with raw and
    // csv forms gets "/api/files/42/raw" and "/api/files/42/csv". The links come from
    // FileFormPath, so a form is listed exactly when that finds a path.
    Json downloads = Json::object();
    const std::string base = "/api/files/" + std::to_string(f.id) + "/";
    for (const char* form : {"raw", "csv", "dbf"})
        if (!FileFormPath(f, form).empty()) downloads[form] = base + form;
    return {{"id", f.id},
            {"collector", f.row.key.collector},
            {"line", f.row.key.line},
            {"terminal", f.row.terminal},
            {"direction", f.row.direction},
            {"number", f.row.number},
            {"name", BaseName(f.row.path)},
            {"path", f.row.path},
            {"bytes", f.row.bytes},
            {"sha256", f.row.sha256},
            {"started_at", TimeOrNull(f.row.started_at)},
            {"ended_at", TimeOrNull(f.row.ended_at)},
            {"result", f.row.result},
            {"result_text", f.row.result_text},
            {"converted", f.row.converted},
            {"downloads", downloads}};
}

std::string FileFormPath(const StoredFile& f, const std::string& form) {
    // The raw form needs a result of 0 as well as a path. The converted forms below do not look at
    // the result.
    if (form == "raw") return f.row.result == 0 && !f.row.path.empty() ? f.row.path : "";
    for (const std::string& path : f.row.converted)
        if (EndsWith(path, "." + form)) return path;
    return "";
}

// Only '/' separates. A path without one is returned whole, and a path ending in one gives an
// empty name.
std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Base64(const std::string& bytes) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four characters for each group of three bytes, begun or full: 4 bytes give (4 + 2) / 3 * 4 =
    // 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // The cast to uint8_t comes before the shift: where char is signed, a byte above 127 would
        // otherwise spread its sign over the higher bits. The bytes "Man" make 0x4D616E, whose
        // six-bit parts 19, 22, 5 and 46 give "TWFu".
        const uint32_t v = static_cast<uint8_t>(bytes[i]) << 16 |
                           static_cast<uint8_t>(bytes[i + 1]) << 8 |
                           static_cast<uint8_t>(bytes[i + 2]);
        // No mask is needed for the first digit, since v has at most 24 bits.
        out += kDigits[v >> 18];
        out += kDigits[(v >> 12) & 63];
        out += kDigits[(v >> 6) & 63];
        out += kDigits[v & 63];
    }
    // One or two bytes are left, and the missing low bits count as zero. One byte gives two digits
    // and "==", so "M" becomes "TQ=="; two bytes give three digits and one "=".
    if (i < bytes.size()) {
        uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
        out += kDigits[v >> 18];
        out += kDigits[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

}  // namespace dirir::collect::web
