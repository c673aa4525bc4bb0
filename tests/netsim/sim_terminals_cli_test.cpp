// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// `dirir sim terminals --pty` as other programs use it: the slave path on the
// first line of stdout, terminals answering on it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "line_fixture.h"

namespace dirir::sim::testing {
namespace {

TEST(SimTerminalsCommand, PrintsSlavePathAndAnswers) {
    if (access(DIRIR_BINARY_DIR "/dirir", X_OK) != 0) GTEST_SKIP() << "dirir not built";
    // mkdtemp writes the final name into this array, so it cannot be a pointer to a literal.
    char dir[] = "/tmp/netsim_cli_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string preload = std::string(dir) + "/in.bin";
    {
        FILE* f = std::fopen(preload.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("hello terminal", f);
        // Closed before the fork, so the text is in the file when the child opens it.
        std::fclose(f);
    }
    // Terminal 3, file number 5, then the path; TXFILE 5 below asks that terminal for it.
    const std::string fileSpec = "3:5:" + preload;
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
        execl(DIRIR_BINARY_DIR "/dirir", "dirir", "sim", "terminals", "--pty", "--count", "3",
              "--seconds", "20", "--file", fileSpec.c_str(), "--store", dir,
              static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit skips the exit handlers and buffered output the child
        // inherited from the test program.
        _exit(127);
    }
    // The parent must drop its copy of the write end, or a child that dies early would never show
    // as end of file in the loop below.
    close(out[1]);
    std::string path;
    char c;
    pollfd p{out[0], POLLIN, 0};
    while (poll(&p, 1, 5000) > 0 && read(out[0], &c, 1) == 1 && c != '\n') path.push_back(c);
    close(out[0]);
    // rfind from position 0 is a test for the prefix.
    ASSERT_EQ(path.rfind("/dev/", 0), 0u) << path;

    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    auto exchange = [&](const Bytes& frame, size_t want) {
        EXPECT_EQ(write(fd, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
        Bytes got;
        // At most 400 waits of 5 ms, so a missing answer costs about two seconds and returns
        // short.
        for (int i = 0; i < 400 && got.size() < want; ++i) {
            pollfd q{fd, POLLIN, 0};
            if (poll(&q, 1, 5) <= 0) continue;
            uint8_t buf[64];
            ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0) got.insert(got.end(), buf, buf + n);
        }
        return got;
    };
    // Nothing has set a poll value for this terminal, so the answer carries 0.
    EXPECT_EQ(Hex(exchange(MasterFrame(3, 1, 0), 12)), Hex(PollValueFrame(3, 0)));
    EXPECT_EQ(Hex(exchange(MasterFrame(3, 5, 0), 1)), "06 ");
    // The preloaded file is served; a file sent to the terminal is stored at the end.
    EXPECT_EQ(Hex(exchange(MasterFrame(3, 2, 1, Text("TXFILE 5\r")), 1)), "06 ");
    // The file travels with a leading byte 0 before its text; the same block is expected from the
    // terminal and later sent back to it.
    Bytes block = B({0});
    Bytes hello = Text("hello terminal");
    block.insert(block.end(), hello.begin(), hello.end());
    const Bytes answer = AnswerFrame(3, 4, 1, block);
    EXPECT_EQ(Hex(exchange(MasterFrame(3, 1, 0), answer.size())), Hex(answer));
    // The sequence number goes up with each message to the terminal, from 1 to 4, so none looks
    // like a repeat.
    EXPECT_EQ(Hex(exchange(MasterFrame(3, 2, 2, Text("RXFILE 6\r")), 1)), "06 ");
    EXPECT_EQ(Hex(exchange(MasterFrame(3, 2, 3, block), 1)), "06 ");
    EXPECT_EQ(Hex(exchange(MasterFrame(3, 2, 4, B({2})), 1)), "06 ");
    close(fd);

    // Ends the command well before its 20 seconds. The stored file is opened only after waitpid,
    // because it is written at the end of the run.
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The command has to handle the signal and exit with 0; being killed by it would fail here.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // Terminal 3 and file number 6 make up the name.
    FILE* f = std::fopen((std::string(dir) + "/t03_f6.bin").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char got[64] = {};
    size_t n = std::fread(got, 1, sizeof got, f);
    std::fclose(f);
    EXPECT_EQ(std::string(got, n), "hello terminal");
    std::remove((std::string(dir) + "/t03_f6.bin").c_str());
    // The directory is also the store, and rmdir removes it only when it is empty, so each file
    // that may be there goes first.
    std::remove((std::string(dir) + "/t03_f5.bin").c_str());
    std::remove(preload.c_str());
    rmdir(dir);
}

}  // namespace
}  // namespace dirir::sim::testing
