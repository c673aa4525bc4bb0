// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "radio_line.h"

#include <algorithm>

#include "DIRir32.h"
#include "clock.h"
#include "cp1252.h"
#include "library_calls.h"
#include "line_reopen.h"
#include "log.h"

namespace dirir::collect {

namespace {

constexpr int32_t kBufferSize = 16384;
constexpr int32_t kTxLimit = 3;
// The longest wait for a message in one pass of Run. Stop and OutboxWaiting do not cut it short,
// so either may take about this long to be noticed.
constexpr int32_t kWaitMs = 2000;
constexpr Millis kHealthEveryMs = 10000;  // the base station is asked its version

// Words for whatever is not a terminal's message; Drain has already dealt with RFNET_KIND_RM when
// it calls this.
std::string Report(const RFnetRxMsgRec& m) {
    switch (m.kind) {
        case RFNET_KIND_MT:
            return "message " + std::to_string(m.info) + " reached its terminal";
        case RFNET_KIND_ETM:
            return "message " + std::to_string(m.info) + " could not be delivered";
        case RFNET_KIND_PR:
            return "ping " + std::to_string(m.info) + " answered";
        case RFNET_KIND_ETP:
            return "ping " + std::to_string(m.info) + " not answered";
        case RFNET_KIND_EV:
            return "base station event " + std::to_string(m.event);
        default:
            return "a malformed text from the base station";
    }
}

}  // namespace

RadioLine::RadioLine(RadioConfig config, int32_t port, LineContext& context)
    : config_(std::move(config)), port_(port), context_(context) {}

RadioLine::~RadioLine() {
    Stop();
}

// The line is entered in the status before the thread starts, so Run finds it there when it
// reports a change of state.
void RadioLine::Start() {
    LineStatus line;
    line.name = config_.name;
    line.kind = "radio";
    line.address = config_.Address();
    line.rate = config_.rate;
    line.state_since = WallMillis();
    context_.status.SetLine(line);
    thread_ = std::thread([this] { Run(); });
}

void RadioLine::Stop() {
    // Only the first call does the work; later ones, the destructor's included, return at once.
    if (stopping_.exchange(true)) return;
    {
        // stopping_ is set without the lock, so the lock is taken for the notification: Pause has
        // then either not yet tested the flag or is already waiting. Otherwise the wake-up could
        // fall between the two and the whole pause would run out.
        std::lock_guard<std::mutex> hold(lock_);
        wake_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    // After the join, so that Run can no longer overwrite the closed state.
    context_.status.SetLineState(config_.name, LineState::Closed, "", 0, WallMillis());
}

// Wakes nobody; Run reads the flag once per pass. It starts out true, so rows from before the
// start are looked for once the link is open.
void RadioLine::OutboxWaiting() {
    outbox_waiting_ = true;
}

void RadioLine::Pause(int64_t milliseconds) {
    std::unique_lock<std::mutex> hold(lock_);
    wake_.wait_for(hold, std::chrono::milliseconds(milliseconds), [&] { return stopping_.load(); });
}

int32_t RadioLine::Open(std::string& reason) {
    int32_t rc = BindPort(port_, config_.device, config_.tcp);
    if (rc == 0) rc = RFnetOpen(port_, config_.rate, kBufferSize, kBufferSize, kTxLimit);
    if (rc != 0) reason = OpenFailure(port_, DIRIR_FAMILY_RFNET, rc);
    return rc;
}

// Takes messages and reports from the library until it has no more. Unless `all` is set it stops
// when the writer is full, and what is left stays in the library's buffer.
void RadioLine::Drain(bool all) {
    for (;;) {
        if (!all && !context_.writer.HasRoom(1)) return;
        RFnetRxMsgRec m{};
        const int32_t kind = RFnetRxMsg(port_, &m);
        if (kind == RFNET_ERR_RX_EMPTY || kind == RFNET_ERR_NOT_OPEN || kind < -4) return;
        const Millis now = WallMillis();
        if (kind == RFNET_KIND_RM) {
            MessageRow row;
            row.key = context_.writer.Key(config_.name);
            row.terminal = m.terminal;
            row.received_at = now;
            row.taken_us = SteadyMicros();
            // The count is forced into the range of the buffer before the copy: -1 gives an empty
            // body, and too large a count gives RFNET_MSG_DATA_SIZE - 1 bytes.
            row.body.assign(reinterpret_cast<const char*>(m.data),
                            static_cast<size_t>(std::clamp(m.count, 0, RFNET_MSG_DATA_SIZE - 1)));
            row.text = Cp1252ToUtf8(row.body);
            context_.writer.Add(std::move(row));
            LogDetail(config_.name + ": message from radio terminal " + std::to_string(m.terminal));
            continue;
        }
        context_.writer.Event(config_.name, m.terminal, "base_event", Report(m));
    }
}

// Runs on the same thread as Drain, so the two never use the port at once. Sets `dead` when the
// link fails, and Run then closes and reopens it.
void RadioLine::SendOutbox(bool& dead) {
    std::shared_ptr<Store> store = context_.store.Get();
    if (store == nullptr) return;
    StoreError error;
    std::vector<OutboxRow> rows;
    while (!stopping_ && store->ClaimOutbox(context_.collector, config_.name, 20, rows, error) &&
           !rows.empty()) {
        for (const OutboxRow& row : rows) {
            std::string bytes;
            size_t bad_at = 0;
            int32_t rc = 0;
            std::string sentence;
            if (row.body) {
                bytes = *row.body;
            } else if (!row.text || !Utf8ToCp1252(*row.text, bytes, bad_at)) {
                rc = kOutboxRefused;
                sentence = "the text is not in Windows-1252 (character " +
                           std::to_string(bad_at + 1) + ")";
            }
            if (rc == 0) {
                rc = RFnetTxMsg(port_, row.terminal, bytes.data(),
                                static_cast<int32_t>(bytes.size()));
                if (rc == 0) {
                    // A zero from RFnetTxMsg is not yet the answer. RFNET_KIND_TM means the base
                    // station accepted the message, a negative kind is kept as the error, and any
                    // other kind counts as no reply. Whether the terminal got it comes later as a
                    // report through Drain.
                    const int32_t kind = RFnetWaitResult(port_);
                    rc = kind == RFNET_KIND_TM ? 0 : kind < 0 ? kind : RFNET_NO_REPLY;
                }
                if (rc == RFNET_ERR_LINE || rc == RFNET_ERR_NOT_OPEN) {
                    // The row goes back to the outbox unfinished, since the link failed and not
                    // the message.
                    store->UnclaimOutbox(row.id, error);
                    dead = true;
                    return;
                }
                sentence =
                    rc == 0 ? "accepted by the base station" : ResultText(DIRIR_FAMILY_RFNET, rc);
            }
            store->FinishOutbox(row.id, rc == 0 ? WallMillis() : 0, rc, sentence, error);
            context_.status.CountOutbox(rc == 0);
            Log(config_.name + ": outbox row " + std::to_string(row.id) + " to radio terminal " +
                std::to_string(row.terminal) + ": " + sentence);
        }
    }
}

// Only a failed or closed line counts as dead. A request that could not be made, or another kind
// of result, leaves the link open.
bool RadioLine::BaseAnswers(std::string& reason) {
    if (RFnetGetBaseVersion(port_) != 0) return true;
    const int32_t kind = RFnetWaitResult(port_);
    if (kind != RFNET_ERR_LINE && kind != RFNET_ERR_NOT_OPEN) return true;
    reason = ResultText(DIRIR_FAMILY_RFNET, kind);
    return false;
}

// The outer loop opens the link and pauses after each failure; the inner one serves it until it
// dies or Stop is called.
void RadioLine::Run() {
    LineReopen reopen(context_, config_.name);
    while (!stopping_) {
        std::string reason;
        bool dead = Open(reason) != 0;
        if (!dead) {
            reopen.Opened(config_.Address(), config_.rate);
            Millis next_health = WallMillis() + kHealthEveryMs;
            while (!stopping_ && !dead) {
                // With the writer full, messages already waiting could end the wait at once, so
                // the wait is replaced by a short pause; the outbox and the health check still get
                // their turn.
                const bool room = context_.writer.HasRoom(1);
                const int32_t waiting = room ? WaitRadioMessage(port_, kWaitMs) : 0;
                if (!room) Pause(100);
                if (waiting < 0) dead = true, reason = ResultText(DIRIR_FAMILY_RFNET, waiting);
                Drain(false);
                // The flag is cleared as it is read, so a request that arrives during the sending
                // is seen in the next pass.
                if (outbox_waiting_.exchange(false)) SendOutbox(dead);
                if (WallMillis() >= next_health) {
                    next_health = WallMillis() + kHealthEveryMs;
                    if (!BaseAnswers(reason)) dead = true;
                }
            }
            // Before the close, everything still in the buffer is taken, even beyond the writer's
            // bound.
            Drain(true);
            RFnetClose(port_);
            // Leaving the inner loop with a live link means Stop was called, so no failure is
            // reported.
            if (!dead) break;
        }
        // Reports the failure and waits as long as LineReopen says; Stop ends the wait early.
        Pause(reopen.Failed(config_.Address(), reason));
    }
}

}  // namespace dirir::collect
