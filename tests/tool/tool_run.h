// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Runs the built `dirir` with arguments and collects its output and exit code.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace dirir::tool::testing {

inline const char* ToolPath() {
    return DIRIR_BINARY_DIR "/dirir";
}

struct ToolRun {
    // Stays -1 when the pipes could not be made, a value no ended child produces.
    int exitCode = -1;
    std::string out, err;
};

// Starts dirir; `whileRunning` (if given) gets the pid and the stdout read so
// far each 20 ms until the tool ends; it may send a signal.
inline ToolRun RunTool(const std::vector<std::string>& args,
                       const std::function<void(pid_t, const std::string&)>& whileRunning = {}) {
    ToolRun run;
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return run;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]), close(out[1]), close(err[0]), close(err[1]);
        // With stdin on /dev/null the tool reads end of file at once and cannot wait for input
        // from the test's terminal.
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        std::vector<char*> argv{const_cast<char*>("dirir")};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(ToolPath(), argv.data());
        // Reached if execv failed. _exit leaves without running the exit handlers copied from the
        // test process.
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    // Non-blocking reads return when a pipe is empty, so the loop below can go on to waitpid and
    // the callback. Draining in each round also keeps a full pipe from stalling the tool.
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    fcntl(err[0], F_SETFL, O_NONBLOCK);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    for (;;) {
        char buffer[4096];
        ssize_t n;
        while ((n = read(out[0], buffer, sizeof buffer)) > 0) run.out.append(buffer, size_t(n));
        while ((n = read(err[0], buffer, sizeof buffer)) > 0) run.err.append(buffer, size_t(n));
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (std::chrono::steady_clock::now() > deadline) kill(pid, SIGKILL);
        // The child has not been reaped at this point, so pid still names it and can be signalled.
        if (whileRunning) whileRunning(pid, run.out);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Collects what the tool wrote between the last read and its end.
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) run.out.append(buffer, size_t(n));
    while ((n = read(err[0], buffer, sizeof buffer)) > 0) run.err.append(buffer, size_t(n));
    close(out[0]);
    close(err[0]);
    // Death by a signal becomes 128 plus its number: SIGINT gives 130, the SIGKILL at the deadline
    // 137.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

}  // namespace dirir::tool::testing
