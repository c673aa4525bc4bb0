// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The line's worker: the outbox and the jobs, one transaction sequence at a
// time with polling stopped around it (a transfer fails with -205 while the
// line still polls another terminal).
#include <algorithm>

#include "DIRir32.h"
#include "clock.h"
#include "cp1252.h"
#include "job_schedule.h"
#include "library_calls.h"
#include "log.h"
#include "netm_line.h"
#include "saved_file.h"

namespace dirir::collect {

namespace {
// SendOutbox claims again until a claim comes back empty, so this bounds the rows claimed at one
// time, not the rows sent in one go.
constexpr int kOutboxBatch = 20;
// The pause between two looks at a running transfer, and so roughly how late FinishTransfer
// notices that the line is stopping.
constexpr int kTransferLookMs = 50;
}  // namespace

bool NetmLine::HasTerminal(int terminal) const {
    return std::any_of(config_.terminals.begin(), config_.terminals.end(),
                       [&](const TerminalConfig& t) { return t.address == terminal; });
}

// An empty list in the job stands for every terminal of the line, in configuration order; a list
// that is given is used as it is, without a check against the line.
std::vector<int> NetmLine::JobTerminals(const JobConfig& job) const {
    if (!job.terminals.empty()) return job.terminals;
    std::vector<int> all;
    for (const TerminalConfig& t : config_.terminals) all.push_back(t.address);
    return all;
}

// Builds jobs_ anew from the configuration. Each JobState points into config_.jobs, so that vector
// must not change while jobs_ is in use.
void NetmLine::PlanJobs() {
    const Millis now = WallMillis();
    std::shared_ptr<Store> store = context_.store.Get();
    std::lock_guard<std::mutex> hold(lock_);
    jobs_.clear();
    for (const JobConfig& job : config_.jobs) {
        JobState state{&job, {}, false};
        state.status.id = job.id;
        state.status.line = config_.name;
        state.status.what = JobWhat(job);
        state.status.when = JobWhen(job);
        // Stays 0 when there is no store or no earlier run is found, and MissedRun and the shown
        // status then work from 0.
        Millis last = 0;
        StoreError error;
        // RunJob starts the detail of its job_ended event with this same key and colon. The two
        // formats must stay in step, or past runs are no longer found after a restart.
        if (store != nullptr)
            store->LastEventAt(context_.collector, config_.name, "job_ended", JobKey(job) + ":",
                               last, error);
        state.status.last_run = last;
        // A job whose run was missed is marked due and shown with the present time as its next
        // run; the others get their next regular time.
        state.due_now = MissedRun(job, last, context_.started_at);
        state.status.next_run = state.due_now ? now : NextRun(job, context_.started_at, now);
        jobs_.push_back(state);
    }
    // The status holds the jobs of every line in one list, so this line's old entries are
    // replaced, the others are kept and the whole is sorted by id again.
    std::vector<JobStatus> all = context_.status.Jobs();
    std::erase_if(all, [&](const JobStatus& j) { return j.line == config_.name; });
    for (const JobState& state : jobs_) all.push_back(state.status);
    std::sort(all.begin(), all.end(),
              [](const JobStatus& a, const JobStatus& b) { return a.id < b.id; });
    context_.status.SetJobs(std::move(all));
}

void NetmLine::OutboxWaiting() {
    std::lock_guard<std::mutex> hold(lock_);
    outbox_waiting_ = true;
    wake_.notify_all();
}

// Only marks the job; the worker runs it later, once the line is open. Asking twice before it
// starts gives one run, and asking while it runs is a conflict.
CommandResult NetmLine::RunJobNow(int id) {
    std::lock_guard<std::mutex> hold(lock_);
    for (JobState& state : jobs_)
        if (state.job->id == id) {
            if (state.status.running) return {CommandResult::Conflict, "the job is running", 0};
            state.due_now = true;
            wake_.notify_all();
            return {};
        }
    return {CommandResult::NotFound, "no job " + std::to_string(id), 0};
}

// Returns before any clock is set: the worker does it in its own turn, and requests made before
// that fold into one.
CommandResult NetmLine::SetClocks() {
    std::lock_guard<std::mutex> hold(lock_);
    clocks_requested_ = true;
    wake_.notify_all();
    return {};
}

void NetmLine::StopPolling() {
    QVnetmPollStop(port_);
    // A poll still on the line ends first (status 1: a transaction runs; a
    // master that has sent nothing yet has nothing to wait for).
    if (QVnetmComStatus(port_) == 1) QVnetmWaitCom(port_);
}

// The interval is passed in tens of milliseconds by whole-number division: 250 becomes 25, 255
// also 25, and anything below 10 becomes 0. Polling is not started again once the line is
// stopping.
void NetmLine::StartPolling() {
    if (!stopping_) QVnetmPollStart(port_, config_.poll_interval_ms / 10);
}

// Holds lock_ while it chooses what to do and lets go of it around each transaction, so requests
// can come in meanwhile. Each pass does one thing and then looks again, in the order outbox,
// clocks, jobs; rows that arrive during a job therefore go out before the next job.
void NetmLine::Work() {
    std::unique_lock<std::mutex> hold(lock_);
    while (!stopping_) {
        const Millis now = WallMillis();
        // Without jobs the worker still wakes once an hour; a nearer next_run shortens this.
        Millis next = now + 3600000;
        JobState* due = nullptr;
        for (JobState& state : jobs_) {
            // The first due job in configuration order is taken. Others that are due stay so and
            // get their turn in later passes.
            if (state.due_now || state.status.next_run <= now) due = due ? due : &state;
            next = std::min(next, state.status.next_run);
        }
        const bool work = open_ && (outbox_waiting_ || clocks_requested_ || due != nullptr);
        // With the line down and a job overdue by 5 s, next - now is -5000; the floor of 10 ms
        // keeps the loop from spinning until the line opens.
        if (!work) {
            // Jobs and the outbox wait while the line is down.
            wake_.wait_for(hold, std::chrono::milliseconds(std::max<Millis>(next - now, 10)));
            continue;
        }
        if (outbox_waiting_) {
            // Cleared before the sending, not after: an OutboxWaiting call that comes during
            // SendOutbox sets it again and brings another pass.
            outbox_waiting_ = false;
            hold.unlock();
            SendOutbox();
            hold.lock();
            continue;
        }
        if (clocks_requested_) {
            clocks_requested_ = false;
            // A job made for this one request. It is not in jobs_, so its status goes nowhere; id
            // 0 makes RunJob name it differently, and its empty terminal list means all terminals.
            // RunJob returns before it goes out of scope.
            JobConfig clock;
            clock.id = 0;
            clock.line = config_.name;
            clock.kind = JobKind::SetClock;
            JobState state{&clock, {}, true};
            hold.unlock();
            RunJob(state);
            hold.lock();
            continue;
        }
        // Both are set before the lock is released: from here until the status is written back,
        // RunJobNow answers that the job is running.
        due->due_now = false;
        due->status.running = true;
        context_.status.UpdateJob(due->status);
        // RunJob writes its results without lock_, so it gets a copy and the shared entry is
        // updated afterwards.
        JobState copy = *due;
        hold.unlock();
        RunJob(copy);
        hold.lock();
        copy.status.running = false;
        // Counted from the end of the run, not its start, so that a long job is planned from the
        // time at which the line is free again.
        copy.status.next_run = NextRun(*copy.job, context_.started_at, WallMillis());
        // The entry is looked up by its configuration pointer instead of through `due`, because
        // the lock was released in between.
        for (JobState& state : jobs_)
            if (state.job == copy.job) state.status = copy.status;
        context_.status.UpdateJob(copy.status);
    }
    worker_done_ = true;
    wake_.notify_all();
}

// Sends claimed rows one by one and records a result for each. A row that cannot be sent as
// written is refused without using the line, and a body takes precedence over a text.
void NetmLine::SendOutbox() {
    std::shared_ptr<Store> store = context_.store.Get();
    if (store == nullptr) return;
    StoreError error;
    std::vector<OutboxRow> rows;
    bool polling_stopped = false;
    while (!stopping_ &&
           store->ClaimOutbox(context_.collector, config_.name, kOutboxBatch, rows, error) &&
           !rows.empty()) {
        for (const OutboxRow& row : rows) {
            std::string bytes;
            int32_t rc = 0;
            std::string sentence;
            size_t bad_at = 0;
            if (!HasTerminal(row.terminal)) {
                rc = kOutboxRefused;
                sentence =
                    "line " + config_.name + " has no terminal " + std::to_string(row.terminal);
            } else if (row.body) {
                bytes = *row.body;
            } else if (!row.text || !Utf8ToCp1252(*row.text, bytes, bad_at)) {
                rc = kOutboxRefused;
                // bad_at counts from 0 and people count from 1, so a bad first character is
                // reported as character 1.
                sentence = row.text ? "character " + std::to_string(bad_at + 1) +
                                          " of the text is not in Windows-1252 (or not UTF-8)"
                                    : "the row has neither body nor text";
            }
            if (rc == 0) {
                // Polling stops at the first row that really goes out and stays stopped for the
                // following ones; a batch of refused rows alone leaves it running.
                if (!polling_stopped) StopPolling(), polling_stopped = true;
                rc = QVnetmTxMsg(port_, row.terminal, bytes.data(),
                                 static_cast<int32_t>(bytes.size()));
                if (rc == 0) rc = QVnetmWaitCom(port_);
                if (rc == NETM_LINE_FAILED || rc == NETM_NOT_OPEN) {
                    // The line is down: the row waits for it in the outbox.
                    store->UnclaimOutbox(row.id, error);
                    if (polling_stopped) StartPolling();
                    return;
                }
                sentence = rc == 0 ? "sent" : ResultText(DIRIR_FAMILY_NETM, rc);
            }
            // Every result other than a line failure is final and ends the row here; only a
            // success gets a time of sending, a failure gets 0.
            store->FinishOutbox(row.id, rc == 0 ? WallMillis() : 0, rc, sentence, error);
            context_.status.CountOutbox(rc == 0);
            Log(config_.name + ": outbox row " + std::to_string(row.id) + " to terminal " +
                std::to_string(row.terminal) + ": " + sentence);
        }
    }
    if (polling_stopped) StartPolling();
}

// Looks at the transfer until it is no longer active. After an abort it keeps looking, because the
// result is valid only when the transfer has ended and the caller then gives the receive buffer
// back.
int32_t NetmLine::FinishTransfer() {
    NetmTransferInfo info{};
    bool aborted = false;
    for (;;) {
        if (QVnetmTransferStatus(port_, &info) != 0) return NETM_NOT_OPEN;
        if (info.active == 0) return info.result;
        if (stopping_ && !aborted) {
            QVnetmRxFileAbort(port_);  // the one abort stops whatever transfer runs
            aborted = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kTransferLookMs));
    }
}

// Every outcome leads to one files row, a folder that cannot be made included, so the table also
// shows the attempts that failed.
bool NetmLine::FetchFile(const JobConfig& job, int terminal, std::string& summary) {
    FileRow row;
    row.terminal = terminal;
    row.direction = "in";
    row.number = job.file_number;
    row.started_at = WallMillis();
    // The path is built from the same instant that the row records as its start, so the two agree.
    row.path = ExpandSave(job.save, config_.name, terminal, job.file_number, row.started_at);
    std::string error;
    int32_t rc = 0;
    if (!MakeParentFolders(row.path, error)) {
        rc = NETM_TRANSFER_FILE;
        row.result_text = error;
    } else {
        // From here the reception thread leaves the receive buffer alone. EndTransfer must follow
        // on every path, also when the start is refused, or reception stays blocked.
        BeginTransfer();
        rc = QVnetmRxFileStart(port_, terminal, row.path.c_str(),
                               static_cast<uint32_t>(job.file_number), "");
        if (rc == 0) rc = FinishTransfer();
        EndTransfer();
        row.result_text = rc == 0 ? "fetched" : ResultText(DIRIR_FAMILY_NETM, rc);
    }
    row.result = rc;
    if (rc == 0 && !HashFile(row.path, row.bytes, row.sha256, error)) row.result_text = error;
    if (rc == 0) {
        context_.status.CountTransferBytes(row.bytes);
        // A failed conversion is added to the result text but leaves the result at 0: the file
        // itself did arrive, and the terminal counts as done.
        for (const std::string& kind : job.convert) {
            const std::string out = ConversionPath(row.path, kind);
            std::string sentence;
            if (ConvertFile(row.path, kind, out, sentence) == 0)
                row.converted.push_back(out);
            else
                row.result_text += "; " + kind + " failed: " + sentence;
        }
    }
    row.ended_at = WallMillis();
    // Must come before the row is moved into the writer. Each part begins with a space and ends
    // with a semicolon, which RunJob relies on when it joins them.
    summary += " " + std::to_string(terminal) + ": " + row.result_text +
               (rc == 0 ? " " + row.path : "") + ";";
    row.key = context_.writer.Key(config_.name);
    context_.writer.Add(std::move(row));
    return rc == 0;
}

bool NetmLine::SendFileTo(const JobConfig& job, int terminal, std::string& summary) {
    FileRow row;
    row.terminal = terminal;
    row.direction = "out";
    row.number = job.kind == JobKind::SendProgram ? 0 : job.file_number;
    row.path = job.source_path;
    row.started_at = WallMillis();
    std::string error;
    int32_t rc = 0;
    // Reading the file first gives its size and hash for the row, and a file that cannot be read
    // ends here before a transfer is started.
    if (!HashFile(row.path, row.bytes, row.sha256, error)) {
        rc = NETM_TRANSFER_FILE;
        row.result_text = error;
    } else {
        BeginTransfer();
        rc = job.kind == JobKind::SendProgram
                 ? QVnetmTxProgStart(port_, terminal, row.path.c_str(), "")
                 : QVnetmTxFileStart(port_, terminal, row.path.c_str(),
                                     static_cast<uint32_t>(job.file_number), "");
        if (rc == 0) rc = FinishTransfer();
        EndTransfer();
        row.result_text = rc == 0 ? "sent" : ResultText(DIRIR_FAMILY_NETM, rc);
        if (rc == 0) context_.status.CountTransferBytes(row.bytes);
    }
    row.result = rc;
    row.ended_at = WallMillis();
    summary += " " + std::to_string(terminal) + ": " + row.result_text + ";";
    row.key = context_.writer.Key(config_.name);
    context_.writer.Add(std::move(row));
    return rc == 0;
}

// Keeps polling stopped across all terminals of the job and returns the outcome in state.status;
// the next run is left to Work. A terminal that fails does not keep the others from their turn.
void NetmLine::RunJob(JobState& state) {
    const JobConfig& job = *state.job;
    const std::string key = job.id == 0 ? "set clock (asked from the page)" : JobKey(job);
    context_.writer.Event(config_.name, 0, "job_started", key);
    context_.status.SetTransfer(config_.name, true);
    StopPolling();
    std::string summary;
    int ok = 0, count = 0;
    for (int terminal : JobTerminals(job)) {
        if (stopping_) break;
        // Counts the terminals tried, not those planned: if Stop comes after two of five and both
        // succeeded, the result reads "2 of 2 terminals done".
        ++count;
        if (job.kind == JobKind::SetClock) {
            const int32_t rc = QVnetmTxClock(nullptr, port_, terminal);
            ok += rc == 0;
            summary += " " + std::to_string(terminal) + ": " +
                       (rc == 0 ? std::string("set") : ResultText(DIRIR_FAMILY_NETM, rc)) + ";";
            continue;
        }
        ok += job.kind == JobKind::FetchFile ? FetchFile(job, terminal, summary)
                                             : SendFileTo(job, terminal, summary);
    }
    StartPolling();
    context_.status.SetTransfer(config_.name, false);
    // Drops the last semicolon; with no terminal tried there is nothing to drop.
    if (!summary.empty()) summary.pop_back();
    const std::string result =
        std::to_string(ok) + " of " + std::to_string(count) + " terminals done";
    // For clocks on terminals 1 and 2 with the second failing, the detail is the key, then ": 1 of
    // 2 terminals done; 1: set; 2: " and the error text. PlanJobs finds the last run by the
    // beginning of this detail.
    context_.writer.Event(config_.name, 0, "job_ended", key + ": " + result + ";" + summary);
    state.status.last_run = WallMillis();
    state.status.last_result = result;
}

}  // namespace dirir::collect
