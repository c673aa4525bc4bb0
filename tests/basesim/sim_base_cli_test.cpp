// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// `dirir sim base --pty` as other programs use it: the slave path on the
// first line of stdout, a station answering there at the chosen rate.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "basesim/host_line.h"

namespace {

// Starts the built program as a child process with its stdout on a pipe, reads the slave path from
// the first line and then talks to the station there. The talk goes from silence at the wrong rate
// through DM and OM to a framed command, and ends with SIGTERM and a check of the exit status.
TEST(SimBaseCommand, PrintsSlavePathAndAnswers) {
    if (access(DIRIR_BINARY_DIR "/dirir", X_OK) != 0) GTEST_SKIP() << "dirir not built";
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        execl(DIRIR_BINARY_DIR "/dirir", "dirir", "sim", "base", "--pty", "--rate", "4800",
              "--seconds", "20", static_cast<char*>(nullptr));
        // Reached only if execl() fails; _exit keeps the child from running the rest of the tests.
        _exit(127);
    }
    // With the parent's copy closed, the read below sees the end of the pipe if the child dies
    // early.
    close(out[1]);
    std::string path;
    char c;
    pollfd p{out[0], POLLIN, 0};
    while (poll(&p, 1, 5000) > 0 && read(out[0], &c, 1) == 1 && c != '\n') path.push_back(c);
    close(out[0]);
    ASSERT_EQ(path.rfind("/dev/", 0), 0u) << path;
    {
        basesim_test::HostLine host(path, 9600);
        ASSERT_TRUE(host.Ok());
        host.Write(
            "\x1b"
            "DM\r");
        EXPECT_EQ(host.Read(1, 150), "");  // the station runs at 4800
        ASSERT_TRUE(host.SetRate(4800));
        host.Write(
            "\x1b"
            "DM\r");
        EXPECT_EQ(host.Read(3, 2000), "DM\r");
        host.Write(
            "\x1b"
            "OM\r");
        EXPECT_EQ(host.Read(3, 2000), "OM\r");
        host.Write(basesim_test::DataFrame(0, "TM 2,\"x\"\r"));
        EXPECT_EQ(basesim_test::ReadFrame(host, 2000).raw, basesim_test::AckFrame('A', 0));
        EXPECT_EQ(basesim_test::ReadFrame(host, 2000).data, "TM 2,1");
    }
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A child killed outright by the signal would fail here; it must end normally with status 0.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
