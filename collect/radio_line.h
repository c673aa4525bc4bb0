// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// One radio link: kept open like a line; the radio terminals' messages go to
// the messages table and the base station's reports to the events table; the
// outbox is sent through the base station.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "config.h"
#include "line_context.h"

namespace dirir::collect {

// Radio terminals are numbered 0..63.
constexpr int kRadioTerminals = 64;

class RadioLine {
  public:
    RadioLine(RadioConfig config, int32_t port, LineContext& context);
    ~RadioLine();
    RadioLine(const RadioLine&) = delete;
    RadioLine& operator=(const RadioLine&) = delete;

    void Start();
    void Stop();
    void OutboxWaiting();
    const RadioConfig& config() const { return config_; }
    int32_t port() const { return port_; }

  private:
    void Run();
    int32_t Open(std::string& reason);
    void Drain(bool all);
    void SendOutbox(bool& dead);
    bool BaseAnswers(std::string& reason);
    void Pause(int64_t milliseconds);

    RadioConfig config_;
    int32_t port_;
    LineContext& context_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> outbox_waiting_{true};
    std::mutex lock_;
    std::condition_variable wake_;
    std::thread thread_;
};

}  // namespace dirir::collect
