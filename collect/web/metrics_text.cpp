// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// GET /metrics: the collector's counters in the Prometheus text format.
// Counters end in _total, times are seconds, sizes bytes.
#include "exposition.h"
#include "routes.h"

namespace dirir::collect::web {

namespace {

using Type = Exposition::Type;

// One family per terminal counter, all lines' terminals under it.
template <typename Field>
void TerminalFamily(Exposition& out, const std::vector<LineStatus>& lines, const char* name,
                    const char* help, Type type, Field field) {
    // The family is opened once, before the loops, so its samples stay together. With no lines or
    // terminals the HELP and TYPE lines still appear, without samples.
    out.Family(name, type, help);
    for (const LineStatus& line : lines)
        for (const TerminalStatus& t : line.terminals)
            out.Whole(name, {{"line", line.name}, {"terminal", std::to_string(t.address)}},
                      field(t));
}

template <typename Field>
void LineFamily(Exposition& out, const std::vector<LineStatus>& lines, const char* name,
                const char* help, Type type, Field field) {
    // Same order as in TerminalFamily, with the line's name as the only label, so line names must
    // differ for the series to stay distinct.
    out.Family(name, type, help);
    for (const LineStatus& line : lines) out.Whole(name, {{"line", line.name}}, field(line));
}

void Single(Exposition& out, const char* name, const char* help, Type type, int64_t value) {
    out.Family(name, type, help);
    // The empty label list makes Start leave out the braces, giving just the name and the value.
    out.Whole(name, {}, value);
}

}  // namespace

// The status is read once at the top and the families are then built from these local values, so
// line and terminal figures in one answer come from the same reading. The collector's counters
// come from a separate call and may be from a slightly different moment. The reference n points
// into the local collector, which therefore has to live until the text is finished.
std::string MetricsText(const StatusModel& status) {
    const CollectorStatus collector = status.Collector();
    const std::vector<LineStatus> lines = status.Lines();
    const CollectorCounters& n = collector.counters;
    Exposition out;
    out.Family("dirir_build_info", Type::Gauge, "The collector's version (the value is always 1).");
    // The version is carried by the label, because a sample's value can only be a number. An
    // upgrade therefore starts a new series.
    out.Whole("dirir_build_info", {{"version", collector.version}}, 1);
    out.Family("dirir_collector_start_time_seconds", Type::Gauge,
               "When the collector started, in seconds since 1970 (UTC).");
    // Dividing by 1000.0 after the cast keeps the milliseconds as a fraction: 1500 becomes 1.5.
    // Sample is used here because Whole takes integers only.
    out.Sample("dirir_collector_start_time_seconds", {},
               static_cast<double>(collector.started_at) / 1000.0);

    // Each family walks all the lines again. Joining these calls into one loop per line would mix
    // samples of different families, which the format does not allow. A line in any state but
    // Open, Failed included, reports 0.
    LineFamily(out, lines, "dirir_line_up", "1 while the line is open, 0 otherwise.", Type::Gauge,
               [](const LineStatus& l) { return l.state == LineState::Open ? 1 : 0; });
    LineFamily(out, lines, "dirir_line_polls_total", "Polls sent on the line.", Type::Counter,
               [](const LineStatus& l) { return l.polls; });
    LineFamily(out, lines, "dirir_line_errors_total", "Errors on the line.", Type::Counter,
               [](const LineStatus& l) { return l.errors; });
    // These come from the terminals' own counters and are not derived from the line's figures
    // above, so the two sets need not add up to each other.
    TerminalFamily(out, lines, "dirir_terminal_polls_total", "Polls sent to the terminal.",
                   Type::Counter, [](const TerminalStatus& t) { return t.polls; });
    TerminalFamily(out, lines, "dirir_terminal_answers_total", "Answers from the terminal.",
                   Type::Counter, [](const TerminalStatus& t) { return t.answers; });
    TerminalFamily(out, lines, "dirir_terminal_timeouts_total",
                   "Polls the terminal did not answer in time.", Type::Counter,
                   [](const TerminalStatus& t) { return t.timeouts; });
    TerminalFamily(out, lines, "dirir_terminal_errors_total",
                   "Garbled or refused exchanges with the terminal.", Type::Counter,
                   [](const TerminalStatus& t) { return t.errors; });
    TerminalFamily(out, lines, "dirir_terminal_silent",
                   "1 while the terminal has left its polls unanswered too long.", Type::Gauge,
                   [](const TerminalStatus& t) { return t.silent ? 1 : 0; });

    // From here on the figures belong to the collector as a whole and carry no labels.
    Single(out, "dirir_messages_stored_total", "Messages from terminals committed to the store.",
           Type::Counter, n.messages_stored);
    Single(out, "dirir_outbox_sent_total", "Outbox messages delivered to their terminal.",
           Type::Counter, n.outbox_sent);
    Single(out, "dirir_outbox_failed_total", "Outbox messages that could not be delivered.",
           Type::Counter, n.outbox_failed);
    Single(out, "dirir_transfer_bytes_total", "Bytes of files fetched from or sent to terminals.",
           Type::Counter, n.transfer_bytes);
    // A gauge, like the two row counts after it, because the value can go down as well as up; a
    // counter that falls is read as a restart.
    Single(out, "dirir_store_up", "1 while the store takes writes, 0 while it refuses them.",
           Type::Gauge, n.store_ok ? 1 : 0);
    Single(out, "dirir_store_backlog_rows", "Rows waiting in memory for the store.", Type::Gauge,
           n.backlog_rows);
    Single(out, "dirir_store_spool_rows", "Rows waiting in the local spool for the store.",
           Type::Gauge, n.spool_rows);
    // Opened separately because WriteHistogram writes samples only. It has to be given the same
    // name, from which it forms _bucket, _sum and _count.
    out.Family("dirir_store_commit_seconds", Type::Histogram,
               "How long the store's commits took, in seconds.");
    // The bounds and commit_buckets are read in step, so both need kCommitBucketCount entries, and
    // the counts must already be cumulative. n.commits serves as both the +Inf bucket and _count,
    // so it must not be lower than the last bucket.
    WriteHistogram(out, "dirir_store_commit_seconds", {}, kCommitBuckets, n.commit_buckets,
                   kCommitBucketCount, n.commits, n.commit_seconds_sum);
    return out.Text();
}

void AddMetricsRoute(httplib::Server& server, WebContext& c) {
    // The server keeps this handler, which holds c by reference, so the context must outlive the
    // server's use of the route. The text is built inside the callback given to ServeCached, not
    // before that call.
    server.Get("/metrics", [&c](const httplib::Request&, httplib::Response& response) {
        ServeCached(c, "metrics", response, [&c](httplib::Response& made) {
            made.set_content(MetricsText(c.status), kExpositionContentType);
        });
    });
}

}  // namespace dirir::collect::web
