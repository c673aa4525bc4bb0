// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The collector benchmark's terminals: processes of their own, each serving
// some lines on 127.0.0.1, every terminal keeping a few messages queued so
// that each poll it gets is answered with a message. A message is
// "L<line> T<terminal> N<n>", n counting from 0 per terminal.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "terminal_net.h"

namespace bench {

class ScaleSims {
  public:
    // Forks `processes` processes for `lines` lines of `terminals` terminals;
    // call before this process starts any thread.
    ScaleSims(int lines, int terminals, int processes) : terminals_(terminals) {
        const int per = (lines + processes - 1) / processes;
        for (int first = 0; first < lines; first += per) {
            int to_child[2], from_child[2];
            if (pipe(to_child) != 0 || pipe(from_child) != 0) std::abort();
            const pid_t pid = fork();
            if (pid < 0) std::abort();
            if (pid == 0) {
                close(to_child[1]);
                close(from_child[0]);
                for (Child& c : children_) fclose(c.in), fclose(c.out);
                // The terminals stand for hardware of their own: on a busy
                // machine the collector, not they, should get the CPU first.
                setpriority(PRIO_PROCESS, 0, 10);
                Serve(first, std::min(per, lines - first), to_child[0], from_child[1]);
            }
            close(to_child[0]);
            close(from_child[1]);
            children_.push_back({pid, fdopen(to_child[1], "w"), fdopen(from_child[0], "r")});
            char word[16];
            unsigned port = 0;
            for (int i = 0; i < std::min(per, lines - first); ++i)
                if (std::fscanf(children_.back().out, "%15s %u", word, &port) == 2)
                    ports_.push_back(port);
        }
    }
    ~ScaleSims() {
        for (Child& c : children_) {
            fclose(c.in);
            fclose(c.out);
            kill(c.pid, SIGKILL);
            waitpid(c.pid, nullptr, 0);
        }
    }
    ScaleSims(const ScaleSims&) = delete;
    ScaleSims& operator=(const ScaleSims&) = delete;

    const std::vector<unsigned>& Ports() const { return ports_; }

    // Messages the master has acknowledged so far, over every terminal.
    long long Answered() { return Ask("count"); }
    // Stops queueing new messages and waits until every queue is empty; the
    // messages acknowledged in all.
    long long Drain() { return Ask("drain"); }

  private:
    struct Child {
        pid_t pid;
        FILE* in;
        FILE* out;
    };

    long long Ask(const char* command) {
        for (Child& c : children_) std::fprintf(c.in, "%s\n", command), std::fflush(c.in);
        long long total = 0;
        for (Child& c : children_) {
            long long n = 0;
            if (std::fscanf(c.out, "%lld", &n) == 1) total += n;
        }
        return total;
    }

    [[noreturn]] void Serve(int first, int count, int in_fd, int out_fd) {
        std::vector<std::unique_ptr<dirir::sim::TerminalNetwork>> nets;
        std::vector<std::vector<long long>> next(
            static_cast<size_t>(count),
            std::vector<long long>(static_cast<size_t>(terminals_) + 1));
        FILE* out = fdopen(out_fd, "w");
        for (int i = 0; i < count; ++i) {
            nets.push_back(std::make_unique<dirir::sim::TerminalNetwork>(terminals_));
            if (!nets.back()->StartTcp(0)) _exit(3);
            std::fprintf(out, "port %u\n", nets.back()->TcpPort());
        }
        std::fflush(out);
        bool feeding = true;
        std::string command;
        for (;;) {
            pollfd pf{in_fd, POLLIN, 0};
            if (poll(&pf, 1, feeding ? 50 : 20) == 1) {
                char c = 0;
                command.clear();
                while (read(in_fd, &c, 1) == 1 && c != '\n') command += c;
                if (command.empty()) _exit(0);  // the bench went away
                if (command == "drain") feeding = false;
                long long acked = 0;
                for (int i = 0; i < count; ++i) {
                    for (int t = 1; t <= terminals_; ++t) {
                        if (!feeding)
                            for (int wait = 0; wait < 2000 && nets[size_t(i)]->State(t).queued > 0;
                                 ++wait)
                                usleep(10000);
                        acked += nets[size_t(i)]->Counters(t).acksReceived;
                    }
                }
                std::fprintf(out, "%lld\n", acked);
                std::fflush(out);
            }
            if (!feeding) continue;
            for (int i = 0; i < count; ++i)
                for (int t = 1; t <= terminals_; ++t) {
                    dirir::sim::TerminalNetwork& net = *nets[size_t(i)];
                    for (size_t queued = net.State(t).queued; queued < 3; ++queued) {
                        const std::string text = "L" + std::to_string(first + i) + " T" +
                                                 std::to_string(t) + " N" +
                                                 std::to_string(next[size_t(i)][size_t(t)]++);
                        net.QueueAnswer(t, dirir::sim::Bytes(text.begin(), text.end()));
                    }
                }
        }
    }

    int terminals_;
    std::vector<Child> children_;
    std::vector<unsigned> ports_;
};

}  // namespace bench
