// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The tool's rough edges, each as a user met it: dead lines, rates a base
// station cannot take, unlabelled or doubled values, data and status mixed
// on stdout, mistyped commands, arguments refused only once a line is open,
// silent waits, block counts for file sizes, the wrong encoding, files of
// the wrong kind, and a port list that names nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

// What a shell command prints on stdout.
std::string Output(const std::string& command) {
    // Stays empty if the command cannot be started. The exit status is dropped, so callers judge
    // by the text alone, and stderr is included when the command itself redirects it.
    std::string out;
    if (std::FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

TEST_F(ToolTest, ADeadLineEndsNetmRunWithASentence) {
    sim::PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    fcntl(pty.MasterFd(), F_SETFD, FD_CLOEXEC);  // the tool must not hold the far end open
    // The callback can run again after the phrase has appeared, and the line must be hung up just
    // once.
    bool hungUp = false;
    const ToolRun run =
        RunTool({"netm", "run", pty.SlavePath(), "--weight", "1=1", "--seconds", "30"},
                [&](pid_t, const std::string& out) {
                    // Waits until the tool reports polling, so the line dies under a working
                    // session and not while it is being opened.
                    if (!hungUp && out.find("polling every") != std::string::npos) {
                        pty.HangUp();  // as an unplugged adapter
                        hungUp = true;
                    }
                });
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    // The match ends at the colon, leaving the system's reason open.
    EXPECT_NE(run.err.find("dirir: the line " + pty.SlavePath() + " failed: "), std::string::npos)
        << run.err;
    // Even after a failure the tool has to go through its closing steps and say so.
    EXPECT_NE(run.out.find("line closed"), std::string::npos) << run.out;
    // The error has to reach the user in words; the bare number must not appear in the output.
    EXPECT_EQ(run.out.find("-119"), std::string::npos) << run.out;
}

TEST_F(ToolTest, StatisticsSayHowTheLastTransactionEnded) {
    sim::TerminalNetwork net(2);
    ASSERT_TRUE(net.StartPty());
    sim::TerminalFaults silent;
    // Terminal 2 gets polls and gives no answer while terminal 1 behaves normally, so a single
    // table shows both a good and a failed last transaction.
    silent.silent = true;
    net.SetFaults(2, silent);
    const ToolRun run = RunTool(
        {"netm", "run", net.SlavePath(), "--weight", "1=1", "--weight", "2=1", "--seconds", "2"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Cuts away everything before the final table, since "ok" or a failure may also be mentioned
    // while polling. If the heading is missing, find gives npos and substr throws, which fails the
    // test.
    const std::string table = run.out.substr(run.out.find("final statistics:"));
    EXPECT_NE(table.find("value  last\n"), std::string::npos) << table;
    EXPECT_NE(table.find("  ok\n"), std::string::npos) << table;
    EXPECT_NE(table.find("did not answer"), std::string::npos) << table;
    EXPECT_EQ(table.find("-112"), std::string::npos) << table;
}

// If 0 were taken as a duration, the run would end at once and the interruption notice would be
// missing. The clock starts before the tool does, so the two seconds include its start-up.
TEST_F(ToolTest, SecondsZeroRunsUntilCtrlC) {
    sim::TerminalNetwork net(1);
    ASSERT_TRUE(net.StartPty());
    const auto start = std::chrono::steady_clock::now();
    const ToolRun run =
        RunTool({"netm", "run", net.SlavePath(), "--weight", "1=1", "--seconds", "0"},
                [&](pid_t pid, const std::string&) {
                    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(2))
                        kill(pid, SIGINT);
                });
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // No --interval is given, so this also fixes the default of 100 ms.
    EXPECT_NE(run.out.find("polling every 100 ms until Ctrl-C"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("interrupted: closing the line"), std::string::npos) << run.out;
}

TEST_F(ToolTest, NothingToPollIsSaid) {
    // No weight and no message leaves nothing to do. The path does not exist, so exit code 2
    // instead of 1 also shows that no open was tried.
    const ToolRun alone = RunTool({"netm", "run", "-d", Path("never")});
    EXPECT_EQ(alone.exitCode, 2);
    EXPECT_NE(alone.err.find("no terminal to poll: give each one a weight (--weight T=W"),
              std::string::npos)
        << alone.err;

    sim::TerminalNetwork net(2);
    ASSERT_TRUE(net.StartPty());
    // The message is work enough for the command to run without a weight. It then has to say that
    // it is not polling, and must not announce an interval.
    const ToolRun sending =
        RunTool({"netm", "run", net.SlavePath(), "--msg", "2:hello", "--seconds", "0.3"});
    EXPECT_EQ(sending.exitCode, 0) << sending.err;
    EXPECT_NE(sending.out.find("not polling: no terminal has a weight"), std::string::npos)
        << sending.out;
    EXPECT_EQ(sending.out.find("polling every"), std::string::npos) << sending.out;
}

// Refused with exit 2 and a sentence before any line opens (the device is
// one no open could use).
TEST_F(ToolTest, ArgumentsAreCheckedBeforeTheLineOpens) {
    const std::string never = Path("never");
    Write("never", "");
    chmod(never.c_str(), 0);
    // The file named by the send and get rows has to exist, so that the display text is what gets
    // refused and not a missing file.
    Write("f.dat", "x");
    // Rows range from a value outside a fixed list to text that cannot be sent: a display text
    // with a double quote, another of 130 characters that is too long, and a list of names whose
    // second one is empty. The convert row opens no line but follows the same rule of exit code 2.
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"rfnet", never, "-b", "1234"},
         "host rate is one of 1200, 2400, 4800, 9600, 19200, 38400"},
        {{"rfnet", never, "--set-config", "HostRate=1234"}, "--force"},
        {{"netm", "send-file", never, "--terminal", "1", "--started", "--display", "say \"hi\"",
          Path("f.dat")},
         "no double quote"},
        {{"netm", "get-prog", never, "--terminal", "1", "--started", "--display",
          std::string(130, 'x'), Path("f.dat")},
         "leaves room for"},
        {{"convert", "to-csv", "a.dat", "a.csv", "--names", "ID,,NAME"}, "1 to 10 characters"},
    };
    for (const auto& c : cases) {
        // Uses two words, which each row has, so that rows of the same tool can be told apart.
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const ToolRun run = RunTool(c.args);
        EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("cannot open"), std::string::npos) << run.err;
    }
}

TEST_F(ToolTest, AFailedRateHuntNamesTheRatesAndTheWayOut) {
    // The pty can be opened like a real device, but with no base station started on it each
    // attempt meets silence.
    sim::PtyPair pty;  // nobody answers
    ASSERT_TRUE(pty.Ok());
    // The hunt begins at the rate given. The message therefore names 19200 first and then the five
    // other supported rates, without repeating it.
    const ToolRun run = RunTool({"rfnet", pty.SlavePath(), "-b", "19200"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("did not answer at 19200 bit/s nor at 1200, 2400, 4800, 9600, 38400 "
                           "bit/s; if it runs at another rate, give it with -b RATE"),
              std::string::npos)
        << run.err;
}

TEST_F(ToolTest, RadioValuesAreLabelledOnceAndReadAfterTheirSetting) {
    sim::PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    sim::BaseStation base(9600);
    // Terminal 2 is added before SetTerminalInfo gives its values.
    base.AddTerminal(2);
    // Ten values and then the bits. The third value is 0, which shows that a zero is still printed
    // with its label.
    base.SetTerminalInfo(2, {1, 1, 0, 4, 5, 6, 7, 8, 9, 10}, 3);
    ASSERT_TRUE(base.Start(pty));
    // "0,2,77" sets setting 2 of radio 0 to 77. The --get-radio that follows has to run after it,
    // so param2 must read 77 and not an older value.
    const ToolRun run = RunTool({"rfnet", pty.SlavePath(), "--term-info", "2", "--set-radio",
                                 "0,2,77", "--get-radio", "0"});
    // The station is needed just for the run; stopping it here does so before the checks.
    base.Stop();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("terminal 2: value1 1, value2 1, value3 0, value4 4"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("bits 3"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("radio 0: param1 "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("param2 77,"), std::string::npos) << run.out;
    // A label put on by two layers of the output would show up as this doubled text.
    EXPECT_EQ(run.out.find("terminal 2: terminal 2"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("radio 0: radio 0"), std::string::npos) << run.out;
    // Compares positions in the output. If the line about the change were missing, find would give
    // npos, the largest value, and the comparison would fail; the other line is already checked
    // above.
    EXPECT_LT(run.out.find("radio 0 setting 2 to 77: changed"), run.out.find("radio 0: param1"))
        << run.out;
}

TEST_F(ToolTest, AMistypedCommandIsNamedWithTheNearest) {
    // The mistakes differ in kind: two words run together, two letters swapped, a letter left out,
    // and a group named without its command. The last has nothing to correct, so the commands are
    // listed instead.
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"netmrun"}, "dirir: unknown command 'netmrun'; did you mean 'dirir netm run'?"},
        {{"convert", "to-cvs", "a", "b"},
         "dirir convert: unknown command 'to-cvs'; did you mean 'dirir convert to-csv'?"},
        {{"xmodem", "snd", "f"}, "did you mean 'dirir xmodem send'?"},
        {{"netm"}, "dirir netm: give a command: run, send-file"},
    };
    for (const auto& c : cases) {
        // Just the first word, because the {"netm"} row has no second.
        SCOPED_TRACE(c.args[0]);
        const ToolRun run = RunTool(c.args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
}

// A data file of fields (int, num, text:12) with the records given.
std::string DataFile(const std::vector<std::string>& ascii, const std::string& dir) {
    std::string csv;
    // The lines are joined as they come, so a text that contains a comma must arrive already
    // quoted.
    for (const std::string& line : ascii) csv += line + "\r\n";
    // Binary mode writes the CR LF pairs exactly as they were built.
    std::FILE* f = std::fopen((dir + "/in.csv").c_str(), "wb");
    std::fwrite(csv.data(), 1, csv.size(), f);
    std::fclose(f);
    const ToolRun made =
        RunTool({"convert", "from-asc", dir + "/in.csv", dir + "/in.dat", "-l", "int,num,text:12"});
    // An EXPECT because the ASSERT macros need a function returning void; the caller goes on with
    // the path even if the conversion failed.
    EXPECT_EQ(made.exitCode, 0) << made.err;
    return dir + "/in.dat";
}

TEST_F(ToolTest, DataOnStdoutLeavesTheStatusOnStderr) {
    const std::string data = DataFile({"7,1.5,apples", "42,-2.25,pears"}, dir_);
    // The same conversion into an ordinary file supplies the expected bytes, so the test does not
    // depend on the details of the format.
    const ToolRun toFile = RunTool({"convert", "to-asc", data, Path("out.asc")});
    ASSERT_EQ(toFile.exitCode, 0);
    std::string expected;
    {
        std::FILE* f = std::fopen(Path("out.asc").c_str(), "rb");
        char buffer[4096];
        // One read is enough: two short records are far below 4096 bytes.
        expected.assign(buffer, std::fread(buffer, 1, sizeof buffer, f));
        std::fclose(f);
    }
    for (const char* to : {"/dev/stdout", "-"}) {
        SCOPED_TRACE(to);
        const ToolRun run = RunTool({"convert", "to-asc", data, to});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // Full equality is the point here: a single status line mixed into stdout would spoil the
        // data for the next program in a pipe.
        EXPECT_EQ(run.out, expected);
        EXPECT_NE(run.err.find("converted " + data + " to "), std::string::npos) << run.err;
    }
    // "-" reads standard input too.
    const std::string piped =
        Output("'" + std::string(ToolPath()) + "' convert to-asc - - < '" + data + "' 2>/dev/null");
    // Goes through a shell to get the redirections. The status is discarded there, so what arrives
    // is just the converted data.
    EXPECT_EQ(piped, expected);
}

TEST_F(ToolTest, AFileFetchedOntoStdoutIsTheDataAlone) {
    sim::TerminalNetwork net(1);
    ASSERT_TRUE(net.StartPty());
    // File number 5 is placed on terminal 1 before the tool asks for it by that number.
    net.SetFile(1, 5, sim::Bytes(300, 'f'));
    const ToolRun run =
        RunTool({"netm", "get-file", net.SlavePath(), "--terminal", "1", "--number", "5", "-"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, std::string(300, 'f'));
    EXPECT_NE(run.err.find("received file 5 from terminal 1 as standard output"), std::string::npos)
        << run.err;
}

TEST_F(ToolTest, AFileThatIsNotADbfIsRefusedInASentence) {
    // The text begins with 's', byte 0x73. That is neither 0x03 nor 0x83, so the file is refused
    // on its first byte and no output is created.
    Write("notes.dbf", "shopping list: apples, pears, plums and a long line of nothing\n");
    const ToolRun run = RunTool({"convert", "from-dbf", Path("notes.dbf"), Path("out.dat")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "dirir: cannot convert " + Path("notes.dbf") +
                           ": not a dBase III table (it starts with byte 0x73, a table with 0x03 "
                           "or 0x83)\n");
    EXPECT_FALSE(fs::exists(Path("out.dat")));
}

TEST_F(ToolTest, ToCsvWritesWhatPythonAndGdalRead) {
    // The second record holds a comma inside its text, which the written CSV has to quote again or
    // a reader would see four columns.
    const std::string data =
        DataFile({"7,1.5,apples", "42,-2.25,\"pears, green\"", "65535,0.1,plums"}, dir_);
    ToolRun run = RunTool({"convert", "to-csv", data, Path("out.csv"), "--names", "ID,PRICE,NAME"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Python's csv module is an independent reader; newline="" leaves the line ends for it to
    // handle. Four rows are the header and three records, so r[2] is the second record, the one
    // with the comma.
    const std::string rows = Output(
        "python3 -c 'import csv,sys; r=list(csv.reader(open(sys.argv[1], newline=\"\"))); "
        "print(len(r)); print(r[0]); print(r[2]); print(r[3])' '" +
        Path("out.csv") + "'");
    EXPECT_EQ(rows,
              "4\n['ID', 'PRICE', 'NAME']\n['42', '-2.25', 'pears, green']\n"
              "['65535', '0.1', 'plums']\n");
    // The summary counts features without the header row, hence 3 where Python counted 4 rows.
    // Stderr is joined in so that a failure shows the reason.
    const std::string gdal = Output("ogrinfo -ro -al -so '" + Path("out.csv") + "' 2>&1");
    EXPECT_NE(gdal.find("Feature Count: 3"), std::string::npos) << gdal;
    // Two names for three fields. Unlike an empty name, this shows just when compared with the
    // data file's layout, so it ends with 1 and not 2.
    run = RunTool({"convert", "to-csv", data, Path("bad.csv"), "--names", "ID,PRICE"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("the data file's fields: int,num,text:12"), std::string::npos)
        << run.err;
}

// A fake sysfs: a USB serial adapter, a CDC modem, a real 16550 behind PNP
// (through a serial-base port device, as newer kernels have it), a platform
// placeholder and a node with no device at all.
void MakeSysfs(const fs::path& root) {
    auto file = [](const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::FILE* f = std::fopen(path.c_str(), "w");
        std::fputs(text.c_str(), f);
        std::fclose(f);
    };
    // The target comes first and the link's own path second, the order create_directory_symlink
    // uses.
    auto link = [](const fs::path& target, const fs::path& at) {
        fs::create_directories(at.parent_path());
        fs::create_directory_symlink(target, at);
    };
    // Links made below point at these directories. The last part of each path is the driver name,
    // and the part before "drivers" is the bus shown in brackets in the listing.
    for (const char* bus :
         {"usb-serial/drivers/ftdi_sio", "usb/drivers/cdc_acm", "pnp/drivers/serial",
          "platform/drivers/serial8250", "serial-base/drivers/port"})
        fs::create_directories(root / "bus" / bus);
    // The identity files sit on the USB device, two levels above the tty node, with the interface
    // 1-1.2:1.0 between them. The listing has to climb from the node to find them, and it shows
    // the interface as LOCATION.
    const fs::path usb = root / "devices/pci0000:00/usb1/1-1.2";
    file(usb / "idVendor", "0403\n");
    file(usb / "idProduct", "6001\n");
    file(usb / "serial", "A1B2C3\n");
    file(usb / "manufacturer", "FTDI\n");
    file(usb / "product", "FT232R USB UART\n");
    const fs::path ftdi = usb / "1-1.2:1.0/ttyUSB0";
    link(root / "bus/usb-serial", ftdi / "subsystem");
    link(root / "bus/usb-serial/drivers/ftdi_sio", ftdi / "driver");
    link(ftdi, root / "class/tty/ttyUSB0/device");

    // Here the tty's device link leads straight to the interface, so the climb is one level
    // shorter. There is no serial number and no manufacturer, and the listing has to omit both
    // instead of printing them empty.
    const fs::path acm = root / "devices/pci0000:00/usb2/2-1";
    file(acm / "idVendor", "2341\n");
    file(acm / "idProduct", "0043\n");
    file(acm / "product", "Arduino Uno\n");
    link(root / "bus/usb", acm / "2-1:1.0/subsystem");
    link(root / "bus/usb/drivers/cdc_acm", acm / "2-1:1.0/driver");
    link(acm / "2-1:1.0", root / "class/tty/ttyACM0/device");

    const fs::path pnp = root / "devices/pnp0/00:01";
    file(pnp / "id", "PNP0501\n");
    link(root / "bus/pnp", pnp / "subsystem");
    link(root / "bus/pnp/drivers/serial", pnp / "driver");
    // The two inner nodes belong to serial-base and have no driver link. The listing must pass
    // over them to the PNP device above, which has the id and the "serial" driver.
    link(root / "bus/serial-base", pnp / "00:01:0/subsystem");
    link(root / "bus/serial-base", pnp / "00:01:0/00:01:0.0/subsystem");
    link(pnp / "00:01:0/00:01:0.0", root / "class/tty/ttyS0/device");

    // Has a device and a bus but no driver link, so ttyS1 must not be listed.
    const fs::path placeholder = root / "devices/platform/serial8250";
    link(root / "bus/platform", placeholder / "subsystem");
    link(placeholder, root / "class/tty/ttyS1/device");
    // A tty without a device link has no hardware behind it and must not be listed either; tty1 is
    // the same for a name that is not a serial port.
    fs::create_directories(root / "class/tty/ttyS2");
    fs::create_directories(root / "class/tty/tty1");
}

TEST_F(ToolTest, PortsAreListedFromSysfsWithTheirHardware) {
    MakeSysfs(Path("sys"));
    const ToolRun run = RunTool({"ports", "--sysfs", Path("sys")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The whole text is compared, so the absence of ttyS1, ttyS2 and tty1 is checked along with
    // the order by name. Without a product text ttyS0 falls back to its own name, and it alone
    // gets the port index line.
    EXPECT_EQ(run.out,
              "/dev/ttyACM0\n"
              "    description: Arduino Uno\n"
              "    hardware id: USB VID:PID=2341:0043 LOCATION=2-1:1.0\n"
              "    driver: cdc_acm (usb)\n"
              "    dirir: -d /dev/ttyACM0\n"
              "/dev/ttyS0\n"
              "    description: ttyS0\n"
              "    hardware id: PNP0501\n"
              "    driver: serial (pnp)\n"
              "    dirir: -d /dev/ttyS0, or port index 0 (COM1) by default\n"
              "/dev/ttyUSB0\n"
              "    description: FT232R USB UART\n"
              "    hardware id: USB VID:PID=0403:6001 SER=A1B2C3 LOCATION=1-1.2:1.0\n"
              "    driver: ftdi_sio (usb-serial)\n"
              "    manufacturer: FTDI\n"
              "    dirir: -d /dev/ttyUSB0\n");
}

TEST_F(ToolTest, XmodemSendSaysItWaitsAndCountsTheFilesBytes) {
    // Two ends of a line: socat joins two ptys.
    const std::string a = Path("a"), b = Path("b");
    const pid_t socat = fork();
    if (socat == 0) {
        execlp("socat", "socat", ("pty,raw,echo=0,link=" + a).c_str(),
               ("pty,raw,echo=0,link=" + b).c_str(), static_cast<char*>(nullptr));
        // Reached if socat could not be started. _exit ends the child without running the test
        // program's own cleanup a second time.
        _exit(127);
    }
    // Waits up to 200 times 10 ms, two seconds, for both links, since socat creates them some time
    // after the fork.
    for (int i = 0; i < 200 && !(fs::exists(a) && fs::exists(b)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(a) && fs::exists(b)) << "socat did not start";
    Write("small.bin", std::string(218, 's'));
    // Stays -1 until the receiver is forked, which lets the callback start it just once.
    pid_t receiver = -1;
    const ToolRun sent =
        RunTool({"xmodem", "send", a, Path("small.bin")}, [&](pid_t, const std::string& out) {
            // The receiver starts once the sender says it waits for it.
            if (receiver < 0 && out.find("waiting for the receiver") != std::string::npos) {
                receiver = fork();
                if (receiver == 0) {
                    // Sends the receiver's output away, so it does not mix with what this test
                    // prints or collects.
                    const int null = open("/dev/null", O_RDWR);
                    dup2(null, 1), dup2(null, 2);
                    execl(ToolPath(), "dirir", "xmodem", "recv", b.c_str(), Path("got.bin").c_str(),
                          static_cast<char*>(nullptr));
                    _exit(127);
                }
            }
        });
    int status = 0;
    // The check matters: with -1, waitpid would wait for whichever child ends first, and socat
    // does not end until it is killed below. That kill comes after the receiver is done because
    // socat carries the line.
    if (receiver > 0) waitpid(receiver, &status, 0);
    kill(socat, SIGTERM);
    waitpid(socat, nullptr, 0);
    EXPECT_EQ(sent.exitCode, 0) << sent.out << sent.err;
    EXPECT_NE(sent.out.find("waiting for the receiver to start the transfer (its first NAK, up to "
                            "60 s)"),
              std::string::npos)
        << sent.out;
    EXPECT_NE(sent.out.find("100%  218 bytes of 218 bytes"), std::string::npos) << sent.out;
    EXPECT_NE(sent.out.find("sent " + Path("small.bin") + " (218 bytes in "), std::string::npos)
        << sent.out;
    // 218 bytes need two blocks of 128, so the received file has 256. The sender's progress must
    // still speak of 218, the size of the file and not of its blocks.
    EXPECT_EQ(fs::file_size(Path("got.bin")), 256u);  // XMODEM fills the last block
}

TEST_F(ToolTest, CaptionsReachTheTerminalInItsEncoding) {
    sim::TerminalNetwork net(1);
    ASSERT_TRUE(net.StartPty());
    net.SetFile(1, 5, sim::Bytes(300, 'f'));
    // Sets the locale in the test process for the tool to inherit, and removes it again after the
    // run. Returns the dialog line from its bracket to the end of the line, or an empty string if
    // no dialog was shown.
    auto caption = [&](const char* locale) {
        setenv("LC_ALL", locale, 1);
        const ToolRun run = RunTool({"-v", "netm", "get-file", net.SlavePath(), "--terminal", "1",
                                     "--number", "5", Path("got.dat")});
        unsetenv("LC_ALL");
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const std::size_t at = run.out.find("[dialog \"");
        return at == std::string::npos ? "" : run.out.substr(at, run.out.find('\n', at) - at);
    };
    // C3 A7 and C3 A3 are the UTF-8 forms of the two accented letters, so they must arrive
    // unchanged in a UTF-8 locale.
    EXPECT_EQ(caption("C.UTF-8"), "[dialog \"Recep\xC3\xA7\xC3\xA3o de Arquivo\"]");
    // An ASCII terminal gets no byte it cannot show.
    const std::string ascii = caption("C");
    // rfind with position 0 tests for a prefix. Just the letters before the first accent are
    // fixed; how the accented ones are replaced is left open.
    EXPECT_EQ(ascii.rfind("[dialog \"Recep", 0), 0u) << ascii;
    // The unsigned type is needed: where char is signed, bytes from 0x80 up would be negative and
    // would pass this comparison.
    for (unsigned char c : ascii) EXPECT_LT(c, 0x80) << ascii;
}

}  // namespace
}  // namespace dirir::tool::testing
