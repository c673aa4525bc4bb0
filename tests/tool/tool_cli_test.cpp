// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The dirir tool as a user meets it: usage errors refused with exit code 2
// before anything opens, failures told as sentences with exit code 1, the
// line closed and the statistics shown on Ctrl-C.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base_station.h"
#include "pty_pair.h"
#include "terminal_net.h"
#include "tool_fixture.h"
#include "tool_run.h"

namespace dirir::tool::testing {
namespace {

namespace fs = std::filesystem;

// A pty nobody serves: a line that must never be opened by a refused command.
struct UsageCase {
    // Handed to RunTool unchanged; joined with spaces, it is also the trace that tells which row
    // failed.
    std::vector<std::string> args;
    // A fragment looked for anywhere in stderr, so the wording around it may change without
    // touching the table.
    const char* says;
};

TEST_F(ToolTest, MalformedValuesAreRefusedBeforeAnythingOpens) {
    // The line named is a file that would complain if opened; none is opened.
    const std::string never = Path("never-opened");
    // Rows that name `never` supply a line so that the check under test is what refuses them, not
    // the missing line. The row with two --msg options has a good value first and the device
    // between them: a valid first value must not hide a malformed later one.
    const std::vector<UsageCase> cases = {
        {{"netm", "run"}, "no line named"},
        {{"netm", "run", "--tcp", ":4000"}, "no host"},
        {{"netm", "run", "--tcp", "localhost"}, "HOST:PORT"},
        {{"netm", "run", "--tcp", "127.0.0.1:0"}, "1..65535"},
        {{"netm", "run", "--tcp", "127.0.0.1:99999"}, "1..65535"},
        {{"netm", "run", never, "--msg", "nocolon"}, "T:TEXT"},
        {{"netm", "run", "--msg", "1:x", never, "--msg", "nocolon"}, "T:TEXT"},
        {{"netm", "run", never, "--msg", "40:x"}, "0..32"},
        {{"netm", "run", never, "--remote", "1=maybe"}, "on or off"},
        {{"netm", "run", never, "--weight", "1"}, "T=VALUE"},
        {{"netm", "run", never, "--weight", "1=11"}, "0..10"},
        {{"netm", "run", never, "--interval", "0"}, "--interval"},
        {{"netm", "run", never, "--clock", "33"}, "terminal 1..32"},
        {{"netm", "run", never, "-d", never}, "once"},
        {{"netm", "run", "-d", never, "--tcp", "127.0.0.1:4000"}, "excludes"},
        {{"netm", "get-file", "--terminal", "2", "out.dat"}, "no line named"},
        {{"netm", "get-file", "-d", never, "--terminal", "2"}, "FILE is required"},
        {{"netm", "get-file", "-d", never, "out.dat"}, "--terminal is required"},
        {{"rfnet"}, "no line named"},
        {{"rfnet", "-d", never, "--tcp", "127.0.0.1:4000"}, "excludes"},
        {{"rfnet", never, "--set-config", "Nope=1"}, "KEY=VALUE"},
        {{"rfnet", never, "--set-config", "NetId"}, "KEY=VALUE"},
        {{"rfnet", never, "--set-config", "NetId=12x"}, "KEY=VALUE"},
        {{"rfnet", never, "--set-radio", "2,1,1"}, "RADIO"},
        {{"rfnet", never, "--msg", "7"}, "T:TEXT"},
        {{"xmodem", "send", "file.bin"}, "no line named"},
        {{"xmodem", "send", "--tcp", "host:port", "file.bin"}, "1..65535"},
        {{"xmodem", "recv", "--port", "128", "-d", never, "out.bin"}, "128"},
        {{"convert", "to-asc", "a.dat", "a.csv", "-t", "7"}, "-t"},
        {{"convert", "from-asc", "a.csv", "a.dat", "-l", "int,float"}, "unknown field kind"},
        {{"convert", "from-asc", "a.csv", "a.dat", "-l", "text"}, "needs a size"},
        {{"bogus"}, "unknown command 'bogus'"},
    };
    // The file has to exist before its mode can be taken away. With a path that did not exist, an
    // attempted open would fail for another reason than the one set up here.
    Write("never-opened", "");
    chmod(never.c_str(), 0);  // an open would fail loudly, not be refused as usage
    for (const UsageCase& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        const ToolRun run = RunTool(c.args);
        // Exit code 2 is kept for usage errors. A 1 here would mean the command got past its
        // argument checks and failed while working.
        EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        // "cannot open" is how the tool begins its report of a line it failed to open, as
        // LineFailuresNameTheDeviceAndTheSystemsReason expects. Its absence from both streams
        // shows that the refusal came before any attempt.
        EXPECT_EQ(run.out.find("cannot open"), std::string::npos);
        EXPECT_EQ(run.err.find("cannot open"), std::string::npos) << run.err;
    }
}

TEST_F(ToolTest, VersionAndHelpFollowTheConventions) {
    ToolRun run = RunTool({"--version"});
    EXPECT_EQ(run.exitCode, 0);
    // Compared whole, newline included, so a new version number has to be entered here as well.
    EXPECT_EQ(run.out, "dirir 2.36 (DIRir32 v2.36)\n");
    const std::vector<std::vector<std::string>> commands = {{"netm", "run"},
                                                            {"netm", "get-file"},
                                                            {"netm", "send-prog"},
                                                            {"rfnet"},
                                                            {"xmodem", "send"},
                                                            {"xmodem", "recv"},
                                                            {"convert", "from-asc"},
                                                            {"convert", "to-dbf"},
                                                            {"convert", "dump"},
                                                            {"sim", "terminals"},
                                                            {"demo"}};
    // Taken by value because the table is const and each row gets --help appended.
    for (std::vector<std::string> c : commands) {
        // This has to come before the trace: a one-word command such as {"demo"} has no c[1] until
        // --help is added.
        c.push_back("--help");
        SCOPED_TRACE(c[0] + " " + c[1]);
        run = RunTool(c);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_NE(run.out.find("Example:\n  dirir "), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("Exit status: 0 success, 1 failure"), std::string::npos);
    }
    run = RunTool({"netm", "run", "--help"});
    // The help text shows an option's value kind together with its default, so changing the
    // default rate changes this string too.
    EXPECT_NE(run.out.find("--rate INT=9600"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("term      terminal address"), std::string::npos);
    run = RunTool({"rfnet", "--help"});
    // The settings are matched with their numbers, which ties the help text to the numbering as
    // well as to the names.
    for (const char* key : {"1 NetId", "10 HostRate", "16 Repeat", "17 DebugFlags"})
        EXPECT_NE(run.out.find(key), std::string::npos) << key;
}

// Three ways for an open to fail: a path that does not exist, a device locked by another holder,
// and a TCP port that refuses. Stderr is compared whole each time, so one extra line of output
// fails the test. The --weight and --seconds arguments keep the netm commands valid, so that the
// exit code is 1 for a failure and not 2 for usage.
TEST_F(ToolTest, LineFailuresNameTheDeviceAndTheSystemsReason) {
    ToolRun run = RunTool({"netm", "run", Path("missing"), "--weight", "1=1"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "dirir: cannot open " + Path("missing") + ": No such file or directory\n");

    // A line another program holds.
    sim::TerminalNetwork net(1);
    ASSERT_TRUE(net.StartPty());
    // O_NOCTTY keeps the pty from becoming the controlling terminal of the test process, and
    // O_NONBLOCK keeps the open from waiting for a carrier.
    const int holder = open(net.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(holder, 0);
    // An flock belongs to the open file description, so the tool's own open of the same device
    // conflicts with this one. The tool is expected to report that conflict with the system's text
    // for a busy device.
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    run = RunTool({"netm", "run", "-d", net.SlavePath(), "--weight", "1=1", "--seconds", "1"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "dirir: cannot open " + net.SlavePath() + ": Device or resource busy\n");
    // Closing the last descriptor releases the lock, so this has to stay after the run that is
    // meant to find the device taken.
    close(holder);

    // Nothing is expected to listen on loopback port 1, so the connection is refused at once
    // instead of timing out.
    run = RunTool({"xmodem", "recv", "--tcp", "127.0.0.1:1", Path("x.bin")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "dirir: cannot open 127.0.0.1:1: Connection refused\n");
}

// Terminal 1 has a weight and is polled, which fetches its queued answer; terminal 2 has none and
// just receives the message. The answer appearing on stdout triggers the Ctrl-C, and the checks
// then cover the closing report, the released device and what terminal 2 received.
TEST_F(ToolTest, NetmRunSpeaksPlainlyAndClosesTheLineOnCtrlC) {
    sim::TerminalNetwork net(2);
    ASSERT_TRUE(net.StartPty());
    // Queued before the tool starts, so the answer is already waiting when terminal 1 is polled.
    net.QueueAnswer(1, sim::Bytes{'h', 'i'});
    const ToolRun run = RunTool(
        {"netm", "run", net.SlavePath(), "--weight", "1=2", "--msg", "2:hello", "--seconds", "50"},
        [](pid_t pid, const std::string& out) {
            // Waiting for this line instead of a fixed time makes sure polling has worked before
            // the interrupt, however slow the machine. The 50 seconds given to the tool are just
            // an upper limit.
            if (out.find("terminal 1 sent \"hi\"") != std::string::npos) kill(pid, SIGINT);
        });
    // Being interrupted counts as a normal end, hence 0.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("polling terminal 1, weight 2\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("message \"hello\" to terminal 2: done\n"), std::string::npos);
    // One string across three lines: it also proves the order and that nothing is printed between
    // the notice, the heading and the table.
    EXPECT_NE(run.out.find("interrupted: closing the line\nfinal statistics:\nterm   polls"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("QVnetm"), std::string::npos) << "call names only with --verbose";
    // Closed: the device can be had again at once.
    const int fd = open(net.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    // LOCK_NB makes this fail at once if some process still holds the device, instead of waiting
    // for it to let go.
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    close(fd);
    // Exactly one copy: a message that was sent again must not reach the terminal twice.
    EXPECT_EQ(net.Messages(2).size(), 1u);

    // With no weight and no message the command would be refused as having nothing to poll;
    // --no-polling makes the bare open and close a valid run. It is the counterpart of the check
    // above that call names stay hidden without -v.
    const ToolRun verbose =
        RunTool({"-v", "netm", "run", net.SlavePath(), "--no-polling", "--seconds", "0.2"});
    EXPECT_EQ(verbose.exitCode, 0);
    EXPECT_NE(verbose.out.find("[QVnetmOpen("), std::string::npos) << verbose.out;
}

// Off a terminal: no carriage returns, one line per 10 %, rate and time left.
TEST_F(ToolTest, TransferProgressOffATerminalIsAFewPlainLines) {
    sim::TerminalNetwork net(1);
    ASSERT_TRUE(net.StartPty());
    // 3000 bytes are 3000 / 1024 = 2.93 KiB, which the progress line rounds to the "2.9 KiB"
    // expected below.
    Write("app.bin", std::string(3000, 'p'));
    // The same transfer runs twice, the second time with --started added after the file name. Both
    // runs have to meet the same limits on progress output.
    for (const char* form : {"--terminal", "--started"}) {
        std::vector<std::string> args = {"netm",       "send-prog", net.SlavePath(),
                                         "--terminal", "1",         Path("app.bin")};
        if (std::string(form) == "--started") args.push_back("--started");
        SCOPED_TRACE(form);
        const ToolRun run = RunTool(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out.find('\r'), std::string::npos);
        // However fast the line: at most one line per 10 %, each with the rate,
        // and the time left while the transfer is not done.
        int lines = 0;
        std::size_t at = 0;
        const std::string label = "sending to terminal 1: ";
        // Visits each progress line. Moving `at` one past a match lets the next search go on; if
        // the last line had no newline, find would give npos and substr would simply stop at the
        // end of the output.
        while ((at = run.out.find(label, at)) != std::string::npos) {
            const std::string line = run.out.substr(at, run.out.find('\n', at) - at);
            ++lines, ++at;
            EXPECT_NE(line.find(" bytes/s"), std::string::npos) << line;
            // The line for 100% is exempt because no time is left to state.
            if (line.find("100%") == std::string::npos) {
                EXPECT_NE(line.find(" s left"), std::string::npos) << line;
            }
        }
        EXPECT_GE(lines, 1);
        // Steps of 10 % from 0 to 100 give 11 lines at most. A fast transfer may skip steps, so
        // the lower bound is a single line.
        EXPECT_LE(lines, 11);
        EXPECT_NE(run.out.find("100%  2.9 KiB of 2.9 KiB"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("sent " + Path("app.bin") + " to terminal 1 as the program"),
                  std::string::npos)
            << run.out;
    }
}

// The terminal echoes what it gets, so seeing "ping me" come back proves the whole way out and
// back before Ctrl-C is sent. The --listen time is long enough that the interrupt, not the
// timeout, ends the run.
TEST_F(ToolTest, RfnetListenClosesTheLinkOnCtrlC) {
    // Declared before the base station that is started on it, and therefore destroyed after it.
    sim::PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    sim::BaseStation base(9600);
    sim::SimTerminal echo;
    // Set before the terminal is handed to AddTerminal, so the station gets it with echoing
    // already on.
    echo.echo = true;
    base.AddTerminal(7, echo);
    ASSERT_TRUE(base.Start(pty));
    const ToolRun run =
        RunTool({"rfnet", pty.SlavePath(), "--msg", "7:ping me", "--listen", "50"},
                [](pid_t pid, const std::string& out) {
                    if (out.find("terminal 7 sent \"ping me\"") != std::string::npos)
                        kill(pid, SIGINT);
                });
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The match stops before the message number, which this test does not fix.
    EXPECT_NE(run.out.find("message \"ping me\" to terminal 7: queued as message "),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("interrupted: closing the link\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("link closed"), std::string::npos);
    const int fd = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    // Tried while the base station still runs on the other end, so a lock obtained here is owed to
    // the tool having let go and not to the line being gone.
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    close(fd);
    base.Stop();
}

TEST_F(ToolTest, FilesystemErrorsAreSentences) {
    ToolRun run = RunTool({"convert", "dump", dir_});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "dirir: cannot read " + dir_ + ": Is a directory\n");
    run = RunTool({"convert", "to-asc", Path("missing.dat"), Path("out.csv")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err,
              "dirir: cannot read " + Path("missing.dat") + ": No such file or directory\n");
    run = RunTool({"convert", "to-asc", dir_, Path("out.csv")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("Is a directory"), std::string::npos);
    // The input has to be valid, or the error would be about reading it and the missing output
    // directory would not be reached.
    Write("in.csv", "1,2\r\n");
    run = RunTool(
        {"convert", "from-asc", Path("in.csv"), Path("no/such/dir/out.dat"), "-l", "int,int"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "dirir: cannot write " + Path("no/such/dir/out.dat") +
                           ": No such file or directory\n");
    // Neither the line nor the file exists. The expected error names the file, which pins the
    // order: the file is read before the line is opened.
    run = RunTool({"netm", "send-file", "-d", Path("never"), "--terminal", "1", Path("nothing")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "dirir: cannot read " + Path("nothing") + ": No such file or directory\n");
    // Covers the whole series of failures above: none of them may leave a temporary behind.
    EXPECT_TRUE(Leftovers().empty());
}

TEST_F(ToolTest, AsciiLinesOfAnotherFieldCountAreReportedByLine) {
    Write("in.csv", "ID,PRICE,NAME\r\n1,2.5,\"a\"\r\n2,3.5\r\n3,4.5,\"c\"\r\n");
    // Earlier content shows whether a refused conversion touches the destination: it must still
    // read "old" afterwards.
    Write("out.dat", "old");
    ToolRun run = RunTool(
        {"convert", "from-asc", "-H", Path("in.csv"), Path("out.dat"), "-l", "int,num,text:4"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("line 3 has 2 field(s), the layout 3"), std::string::npos) << run.err;
    std::ifstream old(Path("out.dat"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "old");  // untouched

    run = RunTool({"convert", "from-asc", "-H", "--lenient", Path("in.csv"), Path("out.dat"), "-l",
                   "int,num,text:4"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("header: ID, PRICE, NAME"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("2 record(s); 1 line(s) of another field count skipped (first: line 3)"),
              std::string::npos)
        << run.out;
    run = RunTool({"convert", "dump", Path("out.dat")});
    EXPECT_NE(run.out.find("2 records"), std::string::npos) << run.out;

    // Without -H the header line has 3 fields but names in number fields.
    run = RunTool({"convert", "from-asc", "--lenient", Path("in.csv"), Path("out2.dat"), "-l",
                   "int,num,text:4"});
    EXPECT_NE(
        run.out.find(
            "warning: 1 integer field(s) that are not whole numbers (first on line 1, field 1)"),
        std::string::npos)
        << run.out;
    EXPECT_TRUE(Leftovers().empty());
}

TEST_F(ToolTest, ValuesThatDoNotFitAreCountedOrRefused) {
    // For the layout int,text:4, 70000 and -5 lie outside 0..65535, which makes two integers.
    // "abcdefgh" and "abcdef" exceed four characters, which makes two texts. The last row is good
    // and shows that blanks around a number are accepted.
    Write("in.csv", "70000,\"abcdefgh\"\n-5,\"ab\"\n7,\"abcdef\"\n 8 ,\"ok\"\n");
    ToolRun run =
        RunTool({"convert", "from-asc", Path("in.csv"), Path("out.dat"), "-l", "int,text:4"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("warning: 2 integer(s) outside 0..65535, stored as their low 16 bits "
                           "(first on line 1, field 1)"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("warning: 2 text(s) longer than their field, cut to its width (first "
                           "on line 1, field 2)"),
              std::string::npos);
    EXPECT_EQ(run.out.find("not whole numbers"), std::string::npos) << run.out;  // " 8 " is one
    run = RunTool({"convert", "dump", Path("out.dat")});
    // 70000 - 65536 = 4464, the low 16 bits of the first value; the text keeps its first four
    // characters.
    EXPECT_NE(run.out.find("#1: 4464 | \"abcd\""), std::string::npos) << run.out;  // as documented

    run = RunTool({"convert", "from-asc", "--strict", Path("in.csv"), Path("strict.dat"), "-l",
                   "int,text:4"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("--strict refuses"), std::string::npos);
    // The destination did not exist before, so a refusal must not create it, not even empty.
    EXPECT_FALSE(fs::exists(Path("strict.dat")));
}

TEST_F(ToolTest, DbfColumnsAreNamedFromTheCsvHeader) {
    // "Item Code" becomes Item_Code because its space is replaced, and "Description", with 11
    // characters, is cut to 10.
    Write("in.csv", "Item Code,Description\n12,\"bolt\"\n");
    // to-dbf reads a data file and not the CSV, so this step has to come first. The CSV is used
    // again later just for its header.
    ToolRun run =
        RunTool({"convert", "from-asc", "-H", Path("in.csv"), Path("in.dat"), "-l", "int,text:10"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    run = RunTool(
        {"convert", "to-dbf", Path("in.dat"), Path("out.dbf"), "--names-from", Path("in.csv")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("columns named from " + Path("in.csv") + ": Item_Code, Descriptio"),
              std::string::npos)
        << run.out;
    std::ifstream dbf(Path("out.dbf"), std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(dbf), {});
    // A dBase III header has 32 bytes, followed by 32 for each field. Two fields reach byte 96, so
    // the reads at offsets 32 and 64 stay inside the file.
    ASSERT_GT(bytes.size(), 96u);
    // The name is padded with zero bytes, so building a string from the pointer stops at its end.
    // The second name fills ten characters and is read with an explicit length.
    EXPECT_EQ(std::string(bytes.c_str() + 32), "Item_Code");
    EXPECT_EQ(std::string(bytes.c_str() + 64, 10), "Descriptio");
    // The -l option gives one field while the header still has two names. The mismatch is refused
    // instead of dropping a name.
    run = RunTool({"convert", "to-dbf", Path("in.dat"), Path("bad.dbf"), "--names-from",
                   Path("in.csv"), "-l", "int"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("its header has 2 name(s), the layout 1"), std::string::npos);
}

TEST_F(ToolTest, ACutOffConversionLeavesNothingBehind) {
    std::string csv;
    // About 1.5 MB of rows, to make the conversion last long enough for a signal to land inside
    // it. The numbers stay below 65536, so they cause no range warnings.
    for (int i = 0; i < 60000; ++i) csv += std::to_string(i) + ",\"name of the item\"\r\n";
    Write("big.csv", csv);
    setenv("TMPDIR", dir_.c_str(), 1);  // the tool's copy of the CSV goes here too
    // Different delays aim the signal at different stages of the work. Which stage is hit depends
    // on the machine, so the checks accept either outcome and insist that the outcome is complete:
    // a whole file or none, and no leftovers.
    for (int delayMs : {30, 80, 200}) {
        // A result from the previous round would make the existence checks below meaningless.
        fs::remove(Path("big.dat"));
        auto start = std::chrono::steady_clock::now();
        bool sent = false;
        const ToolRun run =
            RunTool({"convert", "from-asc", Path("big.csv"), Path("big.dat"), "-l", "int,text:20"},
                    [&](pid_t pid, const std::string&) {
                        // The flag limits this to one signal: the callback may run again before
                        // the tool has ended, and a second interrupt would test something else.
                        if (!sent && std::chrono::steady_clock::now() - start >
                                         std::chrono::milliseconds(delayMs)) {
                            kill(pid, SIGINT);
                            sent = true;
                        }
                    });
        SCOPED_TRACE(delayMs);
        EXPECT_TRUE(Leftovers().empty());
        if (run.exitCode == 0) {
            // Done before the signal, or while the library wrote (it finishes).
            EXPECT_TRUE(fs::exists(Path("big.dat")));
        } else {
            // 1 once the conversion began; killed (130) if the signal came before.
            EXPECT_TRUE(run.exitCode == 1 || run.exitCode == 130) << run.exitCode;
            EXPECT_FALSE(fs::exists(Path("big.dat")));
        }
    }
    // The variable was set in the test process itself, so tests that run later would inherit it.
    // The checks above are all EXPECTs, which do not return early and skip this.
    unsetenv("TMPDIR");
}

}  // namespace
}  // namespace dirir::tool::testing
