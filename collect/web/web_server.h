// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The collector's HTTP listener: the status page, the JSON API under /api/
// and /metrics. It serves on threads of its own and reads the collector only
// through the status model's snapshots and the store's reading calls, so a
// slow or stalled client can hold up nothing but its own answer.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "config.h"
#include "status.h"
#include "store.h"

namespace httplib {
class Server;
}

namespace dirir::collect::web {

struct WebContext;

class WebServer {
  public:
    // `store` gives the collector's store as it is at each request (null
    // while it cannot be opened: the API answers 503 then).
    WebServer(StatusModel& status, std::function<std::shared_ptr<Store>()> store);
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Checks the access rules, binds the address and starts serving. False and
    // a sentence when it may not or cannot (the collector does not start then).
    // An empty listen address turns the listener off: true, nothing started.
    bool Start(const WebConfig& config, std::string& error);
    // "127.0.0.1:8080" once bound (port 0 is replaced by the port taken), else "".
    std::string Address() const { return address_; }
    // Stops accepting, lets running answers end, joins the threads.
    void Stop();

    // Threads answering requests; a stalled client holds one for at most the
    // read/write time-out (short: the collector's stop waits for them).
    static constexpr int kThreads = 32;
    static constexpr int kTimeoutSeconds = 2;
    static constexpr size_t kMaxBody = 16 * 1024;
    static constexpr int kRequestsPerConnection = 4;

  private:
    StatusModel& status_;
    std::function<std::shared_ptr<Store>()> store_;
    std::unique_ptr<WebContext> context_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    std::string address_;
};

}  // namespace dirir::collect::web
