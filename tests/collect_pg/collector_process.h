// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// `dirir collect` as a process of its own (so a test can SIGKILL it), and
// simulated lines whose terminals answer every poll with the next numbered
// message ("<tag> T<terminal> N<n>", n from 0), for tests that count what
// arrives.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "terminal_net.h"

extern char** environ;

namespace dirir::test {

class FedNetwork {
  public:
    FedNetwork(const std::string& tag, int terminals)
        : tag_(tag), net_(terminals), next_(terminals + 1) {
        if (!net_.StartTcp(0)) throw std::runtime_error("cannot listen for the simulated line");
        feeder_ = std::thread([this] { Feed(); });
    }
    ~FedNetwork() {
        feeding_ = false;
        stop_ = true;
        feeder_.join();
    }
    uint16_t Port() const { return net_.TcpPort(); }
    sim::TerminalNetwork& Net() { return net_; }
    // Stops queueing and waits until each queued message has been taken.
    void Drain() {
        feeding_ = false;
        net_.WaitUntil(
            [&] {
                for (int t = 1; t <= net_.Count(); ++t)
                    if (net_.State(t).queued > 0) return false;
                return true;
            },
            30000);
    }
    // Messages the master acknowledged, per terminal (index 1..count).
    std::vector<long long> Acked() {
        std::vector<long long> acked(static_cast<size_t>(net_.Count()) + 1);
        for (int t = 1; t <= net_.Count(); ++t) acked[size_t(t)] = net_.Counters(t).acksReceived;
        return acked;
    }
    long long TotalAcked() {
        long long total = 0;
        for (long long n : Acked()) total += n;
        return total;
    }

  private:
    void Feed() {
        while (!stop_) {
            for (int t = 1; feeding_ && t <= net_.Count(); ++t)
                for (size_t queued = net_.State(t).queued; queued < 2; ++queued) {
                    const std::string text =
                        tag_ + " T" + std::to_string(t) + " N" + std::to_string(next_[size_t(t)]++);
                    net_.QueueAnswer(t, sim::Bytes(text.begin(), text.end()));
                }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    std::string tag_;
    sim::TerminalNetwork net_;
    std::vector<long long> next_;
    std::atomic<bool> feeding_{true};
    std::atomic<bool> stop_{false};
    std::thread feeder_;
};

struct LineSpec {
    std::string name;
    uint16_t port;
    int terminals;
};

class CollectorProcess {
  public:
    CollectorProcess(const std::string& folder, const std::string& name, const std::string& url,
                     const std::string& password_file, const std::vector<LineSpec>& lines)
        : config_(folder + "/" + name + ".toml"), log_(folder + "/" + name + ".log") {
        std::string text = "collector = \"" + name + "\"\n[store]\nurl = \"" + url + "\"\n";
        if (!password_file.empty()) text += "password_file = \"" + password_file + "\"\n";
        text += "spool = \"" + name + ".spool.db\"\n[web]\nlisten = \"\"\n";
        for (const LineSpec& line : lines) {
            std::string terminals;
            for (int t = 1; t <= line.terminals; ++t)
                terminals += (t == 1 ? "" : ", ") + std::to_string(t);
            text += "[[line]]\nname = \"" + line.name +
                    "\"\ntcp = \"127.0.0.1:" + std::to_string(line.port) + "\"\nterminals = [" +
                    terminals + "]\npoll_interval_ms = 10\n";
        }
        std::ofstream(config_) << text;
        spool_ = folder + "/" + name + ".spool.db";
    }
    ~CollectorProcess() { Kill(); }
    CollectorProcess(const CollectorProcess&) = delete;
    CollectorProcess& operator=(const CollectorProcess&) = delete;

    void Start() {
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, log_.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0644);
        posix_spawn_file_actions_adddup2(&files, 1, 2);
        std::string tool = DIRIR_BINARY_DIR "/dirir", command = "collect", config = config_;
        char* argv[] = {tool.data(), command.data(), config.data(), nullptr};
        if (posix_spawn(&pid_, tool.c_str(), &files, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&files);
    }
    // SIGTERM; the exit status (or -1).
    int Stop() { return End(SIGTERM); }
    void Kill() { End(SIGKILL); }
    bool Running() {
        if (pid_ <= 0) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
        exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        pid_ = -1;
        return false;
    }
    int Exit() const { return exit_; }
    std::string Log() const {
        std::ifstream in(log_);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    const std::string& Spool() const { return spool_; }

  private:
    int End(int signal) {
        if (pid_ <= 0) return exit_;
        kill(pid_, signal);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return exit_;
    }

    std::string config_, log_, spool_;
    pid_t pid_ = -1;
    int exit_ = -1;
};

}  // namespace dirir::test
