// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// `dirir netm run`: a network master on a device or a TCP address; sets poll
// weights, starts polling, sends messages, commands and the clock, and shows
// received messages and the per-terminal statistics while it runs.
// The --calls demo step runs the same on a simulated network behind a pty.
#include "cmd_netm.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "DIRir32.h"
#include "command.h"
#include "printable.h"
#include "speak.h"
#include "terminal_net.h"
#include "tool_parse.h"

namespace dirir::tool {

// Runs a network master over a line of polled terminals, either from the command line or against a
// simulated network. Command-line values are collected as text in RunOptions, turned into terminal
// and text pairs by Check, and used by Run, which opens the port, sends the one-time traffic,
// polls, prints what arrives and closes. Check has to come before Run, which takes its pairs as
// valid. The demo goes through the same open, print and statistics functions with a fixed script
// and then compares the terminals' state with what it expects. This legend explains the columns of
// StatisticsTable and must change with them.
const char kStatisticsLegend[] =
    "Statistics table (one row per terminal with traffic):\n"
    "  term      terminal address\n"
    "  polls     polls answered\n"
    "  sent      messages, status requests and attentions that succeeded\n"
    "  out       data bytes sent in them\n"
    "  answers   answers with data\n"
    "  in        data bytes received in them\n"
    "  failed    transactions that failed\n"
    "  retries   repeated sends\n"
    "  value     last poll value\n"
    "  last      how its last transaction ended, in words";

// Values outside these ranges are refused during parsing; OpenMaster passes on what it is given
// without looking at it again.
void AddMasterOptions(CLI::App& command, MasterOptions& o, bool withPositional) {
    AddLineOptions(command, o.line, kDefaultMasterRate, COM_PORT_COUNT - 1, withPositional);
    command.add_option("--type", o.networkType, "network type 1..3")->check(CLI::Range(1, 3));
    command.add_option("--tries", o.tryLimit, "sends of one message 1..10")
        ->check(CLI::Range(1, 10));
    command.add_option("--tx-buffer", o.sendBuffer, "send buffer bytes")
        ->check(CLI::Range(16, 1 << 24));
    command.add_option("--rx-buffer", o.receiveBuffer, "receive buffer bytes")
        ->check(CLI::Range(16, 1 << 24));
}

// The line is bound to its port index first, because QVnetmOpen is given the index and not the
// path. If binding fails, its code is returned and no open is tried. A failed open is explained
// here, so callers just stop.
int32_t OpenMaster(const MasterOptions& o) {
    if (int32_t rc = BindLine(o.line); rc != 0) return rc;
    const int32_t rc = QVnetmOpen(o.line.port, o.line.rate, o.sendBuffer, o.receiveBuffer,
                                  o.networkType, o.tryLimit);
    Trace("QVnetmOpen(" + std::to_string(o.line.port) + ", " + std::to_string(o.line.rate) + ", " +
              std::to_string(o.sendBuffer) + ", " + std::to_string(o.receiveBuffer) + ", " +
              std::to_string(o.networkType) + ", " + std::to_string(o.tryLimit) + ")",
          rc);
    if (rc != 0)
        Complain("cannot open " + LineName(o.line),
                 OpenFailureReason(o.line, DIRIR_FAMILY_NETM, rc));
    return rc;
}

// The close itself happens while the arguments of Trace are evaluated; removing the trace would
// leave the port open.
void CloseMaster(int32_t port) {
    Trace("QVnetmClose(" + std::to_string(port) + ")", QVnetmClose(port));
}

// Returns an empty string, without headings, when no terminal has had traffic; Run relies on that
// to print its own text. The port must still be open.
std::string StatisticsTable(int32_t port) {
    std::string rows;
    for (int32_t t = 1; t <= 32; ++t) {
        NetmTermInfo i{};
        if (QVnetmTermInfo(port, t, &i) != 0) continue;
        // A terminal with no answered poll but with failures or retries still gets a row, so one
        // that does not respond shows up.
        if (i.polls == 0 && i.transactions == 0 && i.failures == 0 && i.retries == 0) continue;
        char row[160];
        // Nine numbers of at most 11 characters and nine gaps of two blanks make 117, so the row
        // fits its 160 bytes. The widths belong to the heading below. The result sentence can have
        // any length and is added outside the buffer.
        std::snprintf(row, sizeof row, "%4d  %6d  %5d  %6d  %7d  %6d  %6d  %7d  %5d  ", t, i.polls,
                      i.transactions, i.bytesSent, i.dataAnswers, i.bytesReceived, i.failures,
                      i.retries, i.pollValue);
        rows += row +
                (i.lastResult == 0 ? std::string("ok")
                                   : ResultSentence(DIRIR_FAMILY_NETM, i.lastResult)) +
                "\n";
    }
    if (rows.empty()) return rows;
    return "term   polls   sent     out  answers      in  failed  retries  value  last\n" + rows;
}

// Empties the queue of received messages and returns how many it printed. A negative size or a
// failed read ends the loop, so a call with nothing waiting returns 0 at once.
int PrintReceived(int32_t port) {
    int taken = 0;
    for (;;) {
        int32_t m = QVnetmRxMsgBytes(port);
        if (m < 0) break;
        std::vector<char> buffer(static_cast<size_t>(m) + 1);
        if (QVnetmRxMsg(port, buffer.data()) != 0) break;
        // The first two bytes are the terminal's address in decimal digits and the text follows:
        // 12OK is 4 bytes, printed as terminal 12 with the 2-byte text OK. The test on m keeps the
        // subtraction from wrapping around when there is no text.
        std::string text = EscapedText(reinterpret_cast<const unsigned char*>(buffer.data()) + 2,
                                       m > 2 ? static_cast<size_t>(m) - 2 : 0);
        const int address = (buffer[0] - '0') * 10 + (buffer[1] - '0');
        std::printf("terminal %d sent \"%s\" (%d bytes)\n", address, text.c_str(), m - 2);
        ++taken;
    }
    // Shows the messages at once even when the output goes to a pipe or a file.
    std::fflush(stdout);
    return taken;
}

namespace {

// One option value split at its separator: 2:hello becomes terminal 2 with the text hello.
struct Item {
    int32_t terminal;
    std::string text;
};

// The string lists are what the parser fills. Run does not read them: for weights, messages,
// commands and remote modes it uses the Item lists, which stay empty until Check has run. The
// clocks need no splitting and are used directly.
struct RunOptions {
    MasterOptions master;
    std::vector<std::string> weights;  // T=W
    int32_t interval = 10;             // worker cycles between poll ticks
    bool noPolling = false;
    std::vector<std::string> messages;  // T:TEXT
    std::vector<std::string> commands;  // T:TEXT
    std::vector<int32_t> clocks;        // T
    std::vector<std::string> remote;    // T=on|off
    double seconds = 5;                 // 0: until Ctrl-C
    double statsEvery = 5;
    // Checked:
    std::vector<Item> weightItems, messageItems, commandItems, remoteItems;
};

// Keeps the order given and any repeats, so an option passed twice for a terminal acts twice. The
// highest terminal is 32 for all options; the lowest is the caller's choice. The first bad value
// throws and the rest are not looked at.
std::vector<Item> CheckItems(const std::vector<std::string>& values, const char* option,
                             char separator, long lo, bool allowEmpty) {
    std::vector<Item> items;
    for (const std::string& value : values) {
        Item item;
        std::string error;
        if (!ParseTerminalItem(value, separator, lo, 32, allowEmpty, item.terminal, item.text,
                               error))
            throw UsageError(std::string(option) + " " + value + ": " + error);
        items.push_back(item);
    }
    return items;
}

void Check(RunOptions& o) {
    CheckLine(o.master.line);
    o.weightItems = CheckItems(o.weights, "--weight", '=', 1, false);
    for (const Item& w : o.weightItems) {
        long weight = 0;
        // The number is parsed only to test it. The item keeps its text, which Run later converts
        // with atoi, a function that reports no errors; this test is what makes that conversion
        // reliable.
        if (!ParseNumber(w.text, 0, 10, weight))
            throw UsageError("--weight " + std::to_string(w.terminal) + "=" + w.text +
                             ": the weight must be 0..10");
    }
    // Messages alone accept terminal 0 and an empty text; the other options start at terminal 1
    // and need something after the separator.
    o.messageItems = CheckItems(o.messages, "--msg", ':', 0, true);
    o.commandItems = CheckItems(o.commands, "--cmd", ':', 1, false);
    o.remoteItems = CheckItems(o.remote, "--remote", '=', 1, false);
    for (const Item& r : o.remoteItems)
        if (r.text != "on" && r.text != "off")
            throw UsageError("--remote " + std::to_string(r.terminal) + "=" + r.text +
                             ": wants on or off");
    for (int32_t t : o.clocks)
        if (t < 1 || t > 32) throw UsageError("--clock " + std::to_string(t) + ": terminal 1..32");
    if (o.interval < 1 || o.interval > 65534)
        throw UsageError("--interval wants 1..65534 worker cycles (use --no-polling to not poll)");
    // Written as a negated comparison so that NaN is refused too, as comparing it gives false. The
    // test of --stats-every below works the same way.
    if (!(o.seconds >= 0)) throw UsageError("--seconds wants 0 (until Ctrl-C) or more seconds");
    const bool somethingToSend = !o.messageItems.empty() || !o.commandItems.empty() ||
                                 !o.clocks.empty() || !o.remoteItems.empty();
    // A run without weights is accepted if it has something to send, or if --no-polling says that
    // listening is all that is wanted.
    if (!o.noPolling && o.weightItems.empty() && !somethingToSend)
        throw UsageError(
            "no terminal to poll: give each one a weight (--weight T=W, repeatable), or send "
            "something (--msg, --cmd, --clock, --remote)");
    if (!(o.statsEvery > 0)) throw UsageError("--stats-every wants a time above 0");
}

// Sends in a fixed order whatever the order on the command line: weights, remote modes, clocks,
// commands, messages, and polling last. A failed step is reported and counted but does not stop
// the later ones; the count decides the exit status at the end.
int Run(const RunOptions& o) {
    const int32_t port = o.master.line.port;
    if (OpenMaster(o.master) != 0) return kExitFailure;
    std::printf("network master open on %s at %d bit/s\n", LineName(o.master.line).c_str(),
                o.master.line.rate);
    int failures = 0;
    auto outcome = [&](const std::string& what, int32_t rc, const std::string& call) {
        Trace(call, rc);
        if (rc == 0) {
            std::printf("%s: done\n", what.c_str());
        } else {
            Complain(what, ResultSentence(DIRIR_FAMILY_NETM, rc));
            ++failures;
        }
    };
    const std::string p = std::to_string(port) + ", ";
    for (const Item& w : o.weightItems) {
        const int32_t rc = QVnetmPollTerm(port, w.terminal, std::atoi(w.text.c_str()));
        Trace("QVnetmPollTerm(" + p + std::to_string(w.terminal) + ", " + w.text + ")", rc);
        if (rc == 0)
            std::printf("polling terminal %d, weight %s\n", w.terminal, w.text.c_str());
        else
            outcome("poll weight of terminal " + std::to_string(w.terminal), rc, "");
    }
    for (const Item& r : o.remoteItems)
        outcome("remote mode " + r.text + " on terminal " + std::to_string(r.terminal),
                QVnetmRemote(nullptr, port, r.terminal, r.text == "on"),
                "QVnetmRemote(null, " + p + std::to_string(r.terminal) + ", " +
                    (r.text == "on" ? "1" : "0") + ")");
    for (int32_t t : o.clocks)
        outcome("setting the clock of terminal " + std::to_string(t),
                QVnetmTxClock(nullptr, port, t),
                "QVnetmTxClock(null, " + p + std::to_string(t) + ")");
    for (const Item& c : o.commandItems)
        outcome("command \"" + c.text + "\" to terminal " + std::to_string(c.terminal),
                QVnetmTxCmd(nullptr, port, c.terminal, c.text.c_str()),
                "QVnetmTxCmd(null, " + p + std::to_string(c.terminal) + ", \"" + c.text + "\")");
    for (const Item& m : o.messageItems) {
        int32_t rc = QVnetmTxMsg(port, m.terminal, m.text.data(), int32_t(m.text.size()));
        Trace("QVnetmTxMsg(" + p + std::to_string(m.terminal) + ", \"" + m.text + "\")", rc);
        // An accepted message is not yet a delivered one, so its result comes from QVnetmWaitCom,
        // before the next message is handed over. A refused one is reported with its own code and
        // not waited for.
        if (rc == 0) rc = QVnetmWaitCom(port);
        outcome("message \"" + m.text + "\" to terminal " + std::to_string(m.terminal), rc,
                "QVnetmWaitCom(" + std::to_string(port) + ")");
    }
    const std::string howLong =
        o.seconds > 0 ? "for " + SecondsText(o.seconds) + " (Ctrl-C stops)" : "until Ctrl-C";
    bool polling = false;
    if (o.noPolling) {
        std::printf("not polling; listening %s\n", howLong.c_str());
    } else if (o.weightItems.empty()) {
        std::printf("not polling: no terminal has a weight (--weight T=W); listening %s\n",
                    howLong.c_str());
    } else {
        const int32_t rc = QVnetmPollStart(port, o.interval);
        Trace("QVnetmPollStart(" + p + std::to_string(o.interval) + ")", rc);
        // Remembered so that polling is stopped at the end only if it was started.
        polling = rc == 0;
        // The interval counts cycles of 10 ms, and the format puts a 0 after it: 10 is shown as
        // every 100 ms.
        if (rc == 0)
            std::printf("polling every %d0 ms %s\n", o.interval, howLong.c_str());
        else
            outcome("starting to poll", rc, "");
    }

    // From here Ctrl-C only ends the loop below, so the last messages, the final statistics and
    // the close still follow.
    CatchInterrupt();
    using Clock = std::chrono::steady_clock;
    // 0 seconds gives the latest time the clock can express, which leaves Ctrl-C or a failed line
    // to end the loop.
    const auto end = o.seconds > 0 ? Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                        std::chrono::duration<double>(o.seconds))
                                   : Clock::time_point::max();
    const auto every =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.statsEvery));
    // Starting from now puts the first table a full --stats-every after the start, 5 seconds by
    // default.
    auto lastShown = Clock::now();
    std::string shown;
    int received = 0;
    bool lineDied = false;
    while (Clock::now() < end && !Interrupted()) {
        // Taken before the line is tested, so messages that arrived ahead of a failure are still
        // printed.
        received += PrintReceived(port);
        // A dead line fails every transaction alike: said once, and the run ends.
        if (QVnetmComError(port) == NETM_LINE_FAILED) {
            lineDied = true;
            break;
        }
        // Reprinted only when it changed, and at most every --stats-every.
        if (Clock::now() - lastShown >= every) {
            const std::string table = StatisticsTable(port);
            if (table != shown) {
                std::printf("%s", table.c_str());
                std::fflush(stdout);
                shown = table;
            }
            // Moved on even when the table had not changed, so the 32 terminals are asked once per
            // period and not on each pass.
            lastShown = Clock::now();
        }
        // Sets how late a message, the end time or Ctrl-C can be noticed: about 50 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (polling) QVnetmPollStop(port);
    // Picks up what arrived after the last pass of the loop, while the port is still open; the
    // statistics below need it open as well.
    received += PrintReceived(port);
    if (lineDied)
        Complain("the line " + LineName(o.master.line) + " failed",
                 ResultSentence(DIRIR_FAMILY_NETM, NETM_LINE_FAILED) + "; closing it");
    if (Interrupted()) std::printf("interrupted: closing the line\n");
    const std::string table = StatisticsTable(port);
    std::printf("final statistics:\n%s", table.empty() ? "  no traffic\n" : table.c_str());
    CloseMaster(port);
    std::printf("%d message(s) received; line closed\n", received);
    // An interrupted run counts as a success unless a step or the line failed.
    return failures || lineDied ? kExitFailure : kExitOk;
}

CommandRegistration registration([](CLI::App& app) {
    CLI::App& netm = Subcommand(app, "netm", "network master: a polled line of terminals");
    auto options = std::make_shared<RunOptions>();
    CLI::App* run =
        netm.add_subcommand("run", "open a master, poll by weight, send, and show what comes back");
    AddMasterOptions(*run, options->master);
    run->add_option("--weight", options->weights,
                    "poll weight T=W (terminal 1..32, W 0..10), repeatable");
    run->add_option("--interval", options->interval,
                    "worker cycles (10 ms) between poll ticks, 1..65534");
    run->add_flag("--no-polling", options->noPolling, "do not poll");
    run->add_option("--msg", options->messages, "message T:TEXT (terminal 0..32), repeatable");
    run->add_option("--cmd", options->commands, "command T:TEXT (a CR is added), repeatable");
    run->add_option("--clock", options->clocks, "send the local clock to terminal T, repeatable");
    run->add_option("--remote", options->remote, "remote mode T=on|off, repeatable");
    run->add_option("--seconds", options->seconds, "how long to run (0: until Ctrl-C)");
    run->add_option("--stats-every", options->statsEvery,
                    "at most this often, seconds, the table is reprinted when it changed");
    run->footer(std::string("Example:\n  dirir netm run /dev/ttyUSB0 -b 19200 --weight 1=2 "
                            "--weight 2=1 --msg 2:hello --seconds 30\n\n") +
                kStatisticsLegend + "\n\n" + kExitStatusText);
    // Check throws before the port is opened, so a wrong value anywhere in the options means that
    // nothing is sent.
    run->callback([options] {
        Check(*options);
        std::exit(Run(*options));
    });
});

// ---- demo -----------------------------------------------------------------

int Demo() {
    constexpr int32_t kPort = 40;
    // Declared before the port is opened and alive until the function returns, so the terminals
    // can still be questioned after the close.
    sim::TerminalNetwork net(4);
    if (!net.StartPty()) {
        std::printf("no pty for the simulated network\n");
        return 1;
    }
    // Terminal 1 has two readings waiting, 2 one, 3 answers with a poll value,
    // 4 is never polled (weight 0).
    net.QueueAnswer(1, sim::Bytes{'T', '1', ' ', '2', '1', '.', '5', 'C'});
    net.QueueAnswer(1, sim::Bytes{'T', '1', ' ', '2', '1', '.', '7', 'C'});
    net.QueueAnswer(2, sim::Bytes{'D', 'O', 'O', 'R', ' ', 'O', 'P', 'E', 'N'});
    net.SetPollValue(3, 1234);

    MasterOptions master;
    master.line.port = kPort;
    // The master opens the slave end of the pty like any serial device, while the simulated
    // terminals answer at the other end.
    master.line.path = net.SlavePath();
    master.line.rate = kDefaultMasterRate;
    std::printf("simulated network of 4 terminals on %s, master on port index %d\n",
                master.line.path.c_str(), kPort);
    if (OpenMaster(master) != 0) return 1;

    int failures = 0;
    // Prints the return code of each call and counts the failures without stopping, so one run
    // shows the whole sequence.
    auto step = [&](const char* what, int32_t rc) {
        std::printf("  %-38s -> %d\n", what, rc);
        if (rc != 0) ++failures;
    };
    step("QVnetmPollTerm 1 weight 2", QVnetmPollTerm(kPort, 1, 2));
    step("QVnetmPollTerm 2 weight 1", QVnetmPollTerm(kPort, 2, 1));
    step("QVnetmPollTerm 3 weight 1", QVnetmPollTerm(kPort, 3, 1));
    step("QVnetmRemote 1 on", QVnetmRemote(nullptr, kPort, 1, 1));
    step("QVnetmTxCmd 1 DISP \"HELLO\"", QVnetmTxCmd(nullptr, kPort, 1, "DISP \"HELLO\""));
    step("QVnetmTxClock 2", QVnetmTxClock(nullptr, kPort, 2));
    const char note[] = "shift starts at 06:00";
    // The size less 1 leaves out the terminating zero, so 21 characters are sent.
    int32_t rc = QVnetmTxMsg(kPort, 3, note, sizeof note - 1);
    step("QVnetmTxMsg 3 + QVnetmWaitCom", rc == 0 ? QVnetmWaitCom(kPort) : rc);
    step("QVnetmRemote 1 off", QVnetmRemote(nullptr, kPort, 1, 0));
    step("QVnetmPollStart every 2 cycles", QVnetmPollStart(kPort, 2));

    std::printf("received:\n");
    int received = 0;
    // Waits at most 60 times 50 ms, 3 seconds, for the three queued answers, and stops as soon as
    // they are in.
    for (int i = 0; i < 60 && received < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        received += PrintReceived(kPort);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // a few more polls
    QVnetmPollStop(kPort);
    // Anything that came during the extra polls is added, so an answer delivered twice raises the
    // count above 3 and fails the demo.
    received += PrintReceived(kPort);
    std::printf("statistics:\n%s", StatisticsTable(kPort).c_str());
    step("QVnetmClose", QVnetmClose(kPort));

    // Looks for the command as the terminal understood it: a DISP whose first argument is HELLO,
    // without the quotes that were sent.
    bool shown = false;
    for (const sim::TerminalCommand& c : net.Commands(1))
        if (c.verb == "DISP" && !c.args.empty() && c.args[0] == "HELLO") shown = true;
    sim::TerminalState t1 = net.State(1);
    std::printf(
        "terminal 1: DISP %s, remote %s, RUN %u; terminal 2 clock \"%s\"; "
        "terminal 3 got %zu message(s); terminal 4 polled %u times\n",
        shown ? "seen" : "missing", t1.remote ? "on" : "off", t1.runs, net.State(2).clock.c_str(),
        net.Messages(3).size(), net.Counters(4).polls);
    // Return codes alone do not show what reached the terminals, so their state is compared too:
    // terminal 1 is out of remote mode again with one run, terminal 2 has a clock, terminal 3 has
    // its single message, and terminal 4 was left unpolled.
    if (received != 3 || !shown || t1.remote || t1.runs != 1 || net.State(2).clock.empty() ||
        net.Messages(3).size() != 1 || net.Counters(4).polls != 0)
        ++failures;
    return failures ? 1 : 0;
}

DemoRegistration demo(40, "network master on a simulated terminal network", Demo);

}  // namespace
}  // namespace dirir::tool
