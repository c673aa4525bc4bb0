// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "netm_line.h"

#include <algorithm>

#include "DIRir32.h"
#include "clock.h"
#include "cp1252.h"
#include "library_calls.h"
#include "line_reopen.h"
#include "log.h"

namespace dirir::collect {

namespace {

// Runs one line of polled terminals with two threads. The receiving thread opens the port, waits
// for messages, moves them to the row writer, samples the terminals' counters, and after a failure
// closes and tries again. The worker's transfers are bracketed by BeginTransfer and EndTransfer,
// during which messages are left in the master. One mutex with its condition covers the open state
// and stopping, the other covers draining and the transfer flag. Stop closes the port first and
// joins the threads after.
constexpr int32_t kSendBuffer = 16384;
constexpr int32_t kReceiveBuffer = 65500;
constexpr int32_t kWaitMs = 2000;        // an idle line wakes every 2 s
constexpr Millis kSampleEveryMs = 2000;  // statistics, silence and the line's health
constexpr int kWorkerStopMs = 2500;      // SIGTERM must end everything within 5 s

}  // namespace

// The context is kept by reference and must outlive the line. The body reads `config_`, as the
// parameter has been moved from.
NetmLine::NetmLine(LineConfig config, int32_t port, LineContext& context)
    : config_(std::move(config)), port_(port), context_(context) {
    for (const TerminalConfig& terminal : config_.terminals)
        watches_.emplace(terminal.address,
                         TerminalWatch(config_.silent_after_polls, config_.network, config_.tries));
}

// Destroying a thread that is still joinable ends the program, so the destructor must go through
// Stop.
NetmLine::~NetmLine() {
    Stop();
}

LineStatus NetmLine::InitialStatus() const {
    LineStatus line;
    line.name = config_.name;
    line.kind = "line";
    line.address = config_.Address();
    line.rate = config_.rate;
    line.state_since = WallMillis();
    for (const TerminalConfig& terminal : config_.terminals) {
        TerminalStatus status;
        status.address = terminal.address;
        status.name = terminal.name;
        line.terminals.push_back(status);
    }
    return line;
}

void NetmLine::Start() {
    // The status entry and the job plan exist before either thread starts, so neither thread can
    // run ahead of them.
    context_.status.SetLine(InitialStatus());
    PlanJobs();
    receiver_ = std::thread([this] { Receive(); });
    worker_ = std::thread([this] { Work(); });
}

void NetmLine::Stop() {
    // Only the first call does the work; a later one, such as the destructor's, returns at once.
    if (stopping_.exchange(true)) return;
    {
        // Taking the lock before notifying means that a waiter between its check and its sleep
        // cannot miss the wake-up.
        std::lock_guard<std::mutex> hold(lock_);
        wake_.notify_all();
    }
    // No new answers; the worker ends its transfer; what waits in the master
    // goes to the store; the close ends the reception thread's wait at once.
    QVnetmPollStop(port_);
    {
        // A transfer ends at its next block; a blocking call (a clock, up to
        // 5 s on a silent terminal) is cut short by the close below.
        std::unique_lock<std::mutex> hold(lock_);
        wake_.wait_for(hold, std::chrono::milliseconds(kWorkerStopMs),
                       [&] { return worker_done_; });
    }
    if (QVnetmComStatus(port_) == 1) QVnetmWaitCom(port_);  // the last poll's answer
    // This must come before the joins, because the close is what ends a call that a thread still
    // sits in. The receiving thread may call Close again as it leaves its loop.
    Close();
    if (worker_.joinable()) worker_.join();
    if (receiver_.joinable()) receiver_.join();
    context_.status.SetLineState(config_.name, LineState::Closed, "", 0, WallMillis());
}

int32_t NetmLine::Open(std::string& reason) {
    int32_t rc = BindPort(port_, config_.device, config_.tcp);
    if (rc != 0) {
        reason = OpenFailure(port_, DIRIR_FAMILY_COM, rc);
        return rc;
    }
    rc = QVnetmOpen(port_, config_.rate, kSendBuffer, kReceiveBuffer, config_.network,
                    config_.tries);
    if (rc != 0) {
        reason = OpenFailure(port_, DIRIR_FAMILY_NETM, rc);
        return rc;
    }
    QVnetmSetTimeout(port_, 1, config_.timeout_ms);  // acknowledgement
    QVnetmSetTimeout(port_, 3, config_.timeout_ms);  // poll answer
    // Goes through all 32 addresses, not just the configured ones: with terminals 1 and 2, the
    // addresses 3 to 32 are set to weight 0.
    for (int terminal = 1; terminal <= 32; ++terminal) {
        int weight = 0;
        for (const TerminalConfig& t : config_.terminals)
            if (t.address == terminal) weight = t.weight;
        QVnetmPollTerm(port_, terminal, weight);
    }
    // The interval is passed in steps of 10 ms and rounded down: 55 ms becomes 5, and anything
    // below 10 ms becomes 0.
    rc = QVnetmPollStart(port_, config_.poll_interval_ms / 10);
    if (rc != 0) {
        reason = OpenFailure(port_, DIRIR_FAMILY_NETM, rc);
        // After a failed Open the caller goes straight to the next try without Close, so the port
        // opened above has to be closed here.
        QVnetmClose(port_);
    }
    return rc;
}

void NetmLine::Close() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        open_ = false;
    }
    // Polling ends before the drain, so that no new answers are asked for while the buffer is
    // emptied.
    QVnetmPollStop(port_);
    // What the master still holds goes to the store before its buffer goes.
    Drain(true);
    QVnetmClose(port_);
}

void NetmLine::Drain(bool all) {
    // One taker at a time keeps the messages in their order.
    std::lock_guard<std::mutex> hold(drain_lock_);
    // During a transfer nothing is taken, since the waiting messages may be the transfer's own
    // answers.
    if (!in_transfer_) DrainLocked(all);
}

// The caller must hold `drain_lock_`. With `all` set, messages are taken even when the writer has
// no room; otherwise they wait in the master.
void NetmLine::DrainLocked(bool all) {
    std::vector<uint8_t> buffer;
    for (;;) {
        const int32_t size = QVnetmRxMsgBytes(port_);
        if (size < 2) return;  // empty, closed, or nothing a terminal could have sent
        if (!all && !context_.writer.HasRoom(1)) return;
        buffer.assign(static_cast<size_t>(size) + 1, 0);
        if (QVnetmRxMsg(port_, buffer.data()) != 0) return;
        const Millis now = WallMillis();
        // A message starts with the terminal's address as two ASCII digits: '1' and '2' give 1 *
        // 10 + 2 = 12.
        const int terminal = (buffer[0] - '0') * 10 + (buffer[1] - '0');
        MessageRow row;
        row.key = context_.writer.Key(config_.name);
        row.terminal = terminal;
        row.received_at = now;
        row.taken_us = SteadyMicros();
        // Leaves out the two address digits, so a size of 10 gives a body of 8 bytes. The row
        // keeps these raw bytes as well as the UTF-8 text made from them.
        row.body.assign(reinterpret_cast<const char*>(buffer.data()) + 2,
                        static_cast<size_t>(size) - 2);
        row.text = Cp1252ToUtf8(row.body);
        context_.writer.Add(std::move(row));
        context_.status.SetTerminalAnswer(config_.name, terminal, now);
        LogDetail(config_.name + ": message from terminal " + std::to_string(terminal) + ", " +
                  std::to_string(size - 2) + " bytes");
    }
}

// The drain and the flag share one hold of the lock, so no other drain can come between them and
// take an answer meant for the transfer.
void NetmLine::BeginTransfer() {
    std::lock_guard<std::mutex> hold(drain_lock_);
    DrainLocked(true);  // what the terminals sent before belongs to the store
    in_transfer_ = true;
}

void NetmLine::EndTransfer() {
    {
        // Cleared under the lock, so a thread about to wait in WaitOutTransfer cannot miss the
        // notification.
        std::lock_guard<std::mutex> hold(drain_lock_);
        in_transfer_ = false;
    }
    transfer_over_.notify_all();
}

// True means that a transfer was running on entry, even if it still is when the time is up; the
// caller then just comes round again.
bool NetmLine::WaitOutTransfer(int milliseconds) {
    std::unique_lock<std::mutex> hold(drain_lock_);
    if (!in_transfer_) return false;
    transfer_over_.wait_for(hold, std::chrono::milliseconds(milliseconds),
                            [&] { return !in_transfer_ || stopping_; });
    return true;
}

void NetmLine::Sample(Millis now) {
    for (auto& [address, watch] : watches_) {
        NetmTermInfo info{};
        // A terminal whose counters cannot be read is skipped until the next sample.
        if (QVnetmTermInfo(port_, address, &info) != 0) continue;
        TerminalSample sample;
        sample.answered = info.polls;
        sample.failures = info.failures;
        sample.retries = info.retries;
        sample.bytes_sent = info.bytesSent;
        sample.bytes_received = info.bytesReceived;
        sample.last_failure_was_timeout = info.lastAttempt == NETM_NO_ANSWER;
        TerminalTotals delta;
        const SilenceChange change = watch.Update(sample, delta);
        context_.status.CountTerminal(config_.name, address, delta.polls, delta.answers,
                                      delta.timeouts, delta.errors, now);
        if (delta.answers > 0) context_.status.SetTerminalAnswer(config_.name, address, now);
        // Events are written only when the state changes, so a long silence gives one event and
        // not one every 2 seconds.
        if (change == SilenceChange::None) continue;
        const bool silent = change == SilenceChange::WentSilent;
        context_.status.SetTerminalSilent(config_.name, address, silent);
        context_.writer.Event(
            config_.name, address, silent ? "terminal_silent" : "terminal_back",
            silent
                ? "no answer to " + std::to_string(config_.silent_after_polls) + " polls in a row"
                : "answers again");
    }
}

// Writes each watch's totals, not the differences that Sample passes to the status model.
void NetmLine::WriteStats(Millis now) {
    for (const auto& [address, watch] : watches_) {
        const TerminalTotals& t = watch.totals();
        context_.writer.Add(TerminalStatsRow{context_.writer.Key(config_.name), now, address,
                                             t.polls, t.answers, t.timeouts, t.errors, t.retries,
                                             t.bytes_sent, t.bytes_received});
    }
}

bool NetmLine::LineDead(std::string& reason) {
    // Only these two codes mean that the line itself is gone; an error such as one terminal not
    // answering leaves it open.
    const int32_t last = QVnetmComError(port_);
    if (last != NETM_LINE_FAILED && last != NETM_NOT_OPEN) return false;
    reason = ResultText(DIRIR_FAMILY_NETM, last);
    return true;
}

void NetmLine::Pause(int64_t pause_ms) {
    // Stop notifies this condition, so even a pause of 60 seconds ends promptly at shutdown.
    std::unique_lock<std::mutex> hold(lock_);
    wake_.wait_for(hold, std::chrono::milliseconds(pause_ms), [&] { return stopping_.load(); });
}

// The outer loop runs once for each try to open the line; the inner one serves the open line until
// it dies or the collector stops.
void NetmLine::Receive() {
    LineReopen reopen(context_, config_.name);
    while (!stopping_) {
        std::string reason;
        if (Open(reason) != 0) {
            Pause(reopen.Failed(config_.Address(), reason));
            continue;
        }
        for (auto& [address, watch] : watches_) watch.LineOpened();
        reopen.Opened(config_.Address(), config_.rate);
        {
            // Set under the lock, so that a thread waiting for the line to open sees the change
            // when it is woken.
            std::lock_guard<std::mutex> hold(lock_);
            open_ = true;
            wake_.notify_all();
        }
        bool dead = false;
        while (!stopping_ && !dead) {
            // With the backlog full the messages stay in the master: look again shortly.
            const bool room = context_.writer.HasRoom(1);
            int32_t waiting = 0;
            if (WaitOutTransfer(kWaitMs))
                waiting = 0;  // the transfer's answers are its own
            else if (room)
                waiting = WaitNetmMessage(port_, kWaitMs);
            else
                Pause(100);
            if (waiting < 0 && !stopping_) {
                // The port's own last error is the better reason; the code from the wait is used
                // only when that error does not say the line is dead.
                if (!LineDead(reason)) reason = ResultText(DIRIR_FAMILY_NETM, waiting);
                dead = true;
            }
            // Drains after every wait, a failed one included, so messages that came in before the
            // failure are still picked up.
            Drain(false);
            const Millis now = WallMillis();
            if (now >= next_sample_) {
                next_sample_ = now + kSampleEveryMs;
                Sample(now);
                bool transfer;
                {
                    std::lock_guard<std::mutex> hold(drain_lock_);
                    transfer = in_transfer_;
                }
                // While a transfer runs, the port's last error is not used to judge the line.
                if (!transfer && LineDead(reason)) dead = true;
            }
            if (now >= next_stats_) {
                // On the first pass the time is still 0: nothing is written and only the next full
                // minute is set. At 125000 ms that is (2 + 1) * 60000 = 180000.
                if (next_stats_ != 0) WriteStats(now);
                next_stats_ = (now / 60000 + 1) * 60000;
            }
        }
        Close();
        // Leaving the inner loop with a live line means a stop was asked for, so no failure is
        // reported.
        if (!dead) break;
        Pause(reopen.Failed(config_.Address(), reason));
    }
    // Writes the totals once more at the end, so the counts since the last full minute are kept
    // too.
    WriteStats(WallMillis());
}

}  // namespace dirir::collect
