// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "demo_peer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

// Runs the simulated terminals as a child process of this same executable and learns their port
// from the first line the child prints. Start spawns and tries again until a port is named; Stop
// ends the child and reaps it. The port outlives a Stop, so the next Start asks for the same one.
// Whenever no child is held the process id is -1, which makes a repeated Stop return at once.
extern char** environ;

namespace dirir::collect {

// Up to 40 tries with 100 ms between them, so a port that stays taken costs about 4 seconds plus
// the children's own time.
bool DemoPeer::Start(std::string& error) {
    // The port a stopped listener had may take a moment to come free.
    for (int attempt = 0; attempt < 40; ++attempt) {
        int out[2];
        if (pipe(out) != 0) {
            error = std::string("cannot make a pipe: ") + std::strerror(errno);
            return false;
        }
        std::vector<std::string> args = {"dirir", "sim", "terminals", "--tcp",
                                         std::to_string(port_)};
        args.insert(args.end(), options_.begin(), options_.end());
        std::vector<char*> argv;
        // The pointers lead into the strings of `args`, which must not change or go away before
        // the spawn.
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        // The child takes SIGTERM whatever this process blocks.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
        // /proc/self/exe is the running program itself, whatever the search path holds.
        // posix_spawn returns its error code, hence strerror(rc) below and not errno.
        const int rc =
            posix_spawn(&pid_, "/proc/self/exe", &actions, &attributes, argv.data(), environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        // The parent's copy of the write end must go, or the read below would never see the end of
        // the pipe when the child dies without a word.
        close(out[1]);
        if (rc != 0) {
            close(out[0]);
            pid_ = -1;
            error = std::string("cannot start the simulated terminals: ") + std::strerror(rc);
            return false;
        }
        // Its first line names the port: "tcp 127.0.0.1:PORT".
        std::string line;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
        close(out[0]);
        unsigned port = 0;
        if (std::sscanf(line.c_str(), "tcp 127.0.0.1:%u", &port) == 1) {
            port_ = static_cast<int>(port);
            return true;
        }
        // Reaps the child that named no port, so that no zombie is left behind before the next
        // try.
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    error = "the simulated terminals did not start on port " + std::to_string(port_);
    return false;
}

void DemoPeer::Stop() {
    // The guard matters: kill with 0 or -1 would signal a whole group of processes.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

}  // namespace dirir::collect
