// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The running collector: the store writer, every line, the outbox watcher,
// the page's commands, reloads and the orderly stop.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "config.h"
#include "line_context.h"
#include "netm_line.h"
#include "radio_line.h"
#include "web/read_pool.h"
#include "web/web_server.h"

namespace dirir::collect {

class Collector final : public CommandHandler {
  public:
    explicit Collector(Config config);
    ~Collector() override;

    // Opens the store and every line; false and a sentence when the collector
    // cannot run at all (another collector holds the store).
    bool Start(std::string& error);
    // Rereads the configuration: only changed lines are closed or opened.
    void Reload();
    // Stops every line and commits; the number of rows that could not be stored.
    size_t Stop();

    // Before Start: told after each commit (the benchmarks' answer-to-row times).
    void SetCommitObserver(std::function<void(const Batch&)> observer) {
        commit_observer_ = std::move(observer);
    }

    StatusModel& status() { return status_; }
    StoreHolder& store() { return store_; }

    CommandResult QueueOutbox(const std::string& line, int terminal,
                              const std::string& text) override;
    CommandResult RunJobNow(int job) override;
    CommandResult SetClocks(const std::string& line) override;

  private:
    void StartLine(const LineConfig& line);
    void StartRadio(const RadioConfig& radio);
    int32_t FreePort();
    void WatchOutbox();
    void FailOrphans(Store& store);

    Config config_;
    StatusModel status_;
    // Hears the store's spool, whose thread may outlive this collector: Stop
    // cuts it off before the writer goes.
    struct SpoolListener;
    std::shared_ptr<SpoolListener> spool_listener_;
    StoreHolder store_;
    std::function<void(const Batch&)> commit_observer_;
    std::unique_ptr<RowWriter> writer_;
    std::unique_ptr<LineContext> context_;
    std::mutex lines_lock_;
    std::map<std::string, std::unique_ptr<NetmLine>> lines_;
    std::map<std::string, std::unique_ptr<RadioLine>> radios_;
    std::set<int32_t> ports_in_use_;
    std::unique_ptr<web::ReadPool> web_reads_;  // outlives web_, which reads through it
    std::unique_ptr<web::WebServer> web_;
    std::mutex watch_lock_;
    std::condition_variable watch_wake_;
    bool stopping_ = false;
    std::thread outbox_watcher_;
};

}  // namespace dirir::collect
