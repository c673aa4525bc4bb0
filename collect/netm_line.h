// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// One network-master line: kept open (reopened with a growing pause when it
// fails), its messages taken into the store, its terminals watched, and a
// worker that sends the outbox and runs the jobs with polling stopped around
// each transaction.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "config.h"
#include "line_context.h"
#include "terminal_watch.h"

namespace dirir::collect {

class NetmLine {
  public:
    NetmLine(LineConfig config, int32_t port, LineContext& context);
    ~NetmLine();
    NetmLine(const NetmLine&) = delete;
    NetmLine& operator=(const NetmLine&) = delete;

    void Start();
    // Aborts a running transfer, takes every waiting message, closes the line.
    void Stop();

    const LineConfig& config() const { return config_; }
    int32_t port() const { return port_; }

    // The outbox has rows for this line.
    void OutboxWaiting();
    CommandResult RunJobNow(int id);
    CommandResult SetClocks();

  private:
    struct JobState {
        const JobConfig* job;
        JobStatus status;
        bool due_now = false;
    };

    // Reception (netm_line.cpp).
    void Receive();
    int32_t Open(std::string& reason);
    void Close();
    // Takes messages while the writer has room (all of them when `all`).
    void Drain(bool all);
    void DrainLocked(bool all);
    // Waits while a transfer runs (true), or returns false at once.
    bool WaitOutTransfer(int milliseconds);
    void Sample(Millis now);
    void WriteStats(Millis now);
    bool LineDead(std::string& reason);
    // Sleeps, but not past Stop.
    void Pause(int64_t milliseconds);
    LineStatus InitialStatus() const;

    // Worker (netm_work.cpp).
    void Work();
    void SendOutbox();
    void RunJob(JobState& state);
    // One terminal's transfer, its files row written; true when it succeeded.
    bool FetchFile(const JobConfig& job, int terminal, std::string& summary);
    bool SendFileTo(const JobConfig& job, int terminal, std::string& summary);
    // Waits for a started transfer to end (aborting it on Stop); its result.
    int32_t FinishTransfer();
    void StopPolling();
    void StartPolling();
    bool HasTerminal(int terminal) const;
    std::vector<int> JobTerminals(const JobConfig& job) const;
    void PlanJobs();

    LineConfig config_;
    int32_t port_;
    LineContext& context_;

    std::atomic<bool> stopping_{false};
    // A transfer reads its answers from the master's receive buffer itself:
    // meanwhile the reception thread leaves the buffer alone.
    void BeginTransfer();
    void EndTransfer();
    std::mutex drain_lock_;
    bool in_transfer_ = false;  // under drain_lock_
    std::condition_variable transfer_over_;
    std::mutex lock_;  // guards the fields below
    std::condition_variable wake_;
    bool open_ = false;
    bool outbox_waiting_ = true;  // look once at start
    bool clocks_requested_ = false;
    bool worker_done_ = false;
    std::vector<JobState> jobs_;

    // Reception thread only.
    std::map<int, TerminalWatch> watches_;
    Millis next_sample_ = 0;
    Millis next_stats_ = 0;

    std::thread receiver_;
    std::thread worker_;
};

}  // namespace dirir::collect
