// `dirir netm run`: a network master on a device or a TCP address; sets poll
// weights, starts polling, sends messages, commands and the clock, and shows
// received messages and the per-terminal statistics while it runs.
// The demo step runs the same on a simulated network behind a pty.
#include "cmd_netm.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "DIRir32.h"
#include "command.h"
#include "printable.h"
#include "terminal_net.h"

namespace dirir::tool {

void AddMasterOptions(CLI::App& command, MasterOptions& o) {
    command.add_option("--port", o.port, "port index of the master (0..383)")
        ->check(CLI::Range(0, 383));
    auto* device = command.add_option("--device", o.device, "serial device or pty path");
    command.add_option("--tcp", o.tcp, "HOST:PORT of a line carried over TCP")->excludes(device);
    command.add_option("--rate", o.rate, "line rate in bit/s");
    command.add_option("--type", o.networkType, "network type 1..3")->check(CLI::Range(1, 3));
    command.add_option("--tries", o.tryLimit, "sends of one message 1..10")
        ->check(CLI::Range(1, 10));
    command.add_option("--tx-buffer", o.sendBuffer, "send buffer bytes");
    command.add_option("--rx-buffer", o.receiveBuffer, "receive buffer bytes");
}

int32_t OpenMaster(const MasterOptions& o) {
    int32_t rc = 0;
    if (!o.tcp.empty()) {
        size_t colon = o.tcp.rfind(':');
        if (colon == std::string::npos) {
            std::fprintf(stderr, "--tcp wants HOST:PORT\n");
            return -17;
        }
        std::string host = o.tcp.substr(0, colon);
        int tcpPort = std::atoi(o.tcp.c_str() + colon + 1);
        rc = ComSetAddress(o.port, 10, host.c_str(), tcpPort);
        if (rc != 0)
            std::fprintf(stderr, "ComSetAddress(%d, %s) -> %d\n", o.port, o.tcp.c_str(), rc);
    } else if (!o.device.empty()) {
        rc = ComSetDevice(o.port, o.device.c_str());
        if (rc != 0)
            std::fprintf(stderr, "ComSetDevice(%d, %s) -> %d\n", o.port, o.device.c_str(), rc);
    }
    if (rc != 0) return rc;
    rc = QVnetmOpen(o.port, o.rate, o.sendBuffer, o.receiveBuffer, o.networkType, o.tryLimit);
    if (rc != 0) std::fprintf(stderr, "QVnetmOpen(%d) -> %d\n", o.port, rc);
    return rc;
}

void PrintStatistics(int32_t port) {
    std::printf(
        "term  result  attempt   polls  trans  sent  answers  recvd  failed  retries  poll\n");
    for (int32_t t = 1; t <= 32; ++t) {
        NetmTermInfo i{};
        if (QVnetmTermInfo(port, t, &i) != 0) continue;
        if (i.polls == 0 && i.transactions == 0 && i.failures == 0 && i.retries == 0) continue;
        std::printf("%4d  %6d  %7d  %6d  %5d  %4d  %7d  %5d  %6d  %7d  %4d\n", t, i.lastResult,
                    i.lastAttempt, i.polls, i.transactions, i.bytesSent, i.dataAnswers,
                    i.bytesReceived, i.failures, i.retries, i.pollValue);
    }
    std::fflush(stdout);
}

int PrintReceived(int32_t port) {
    int taken = 0;
    for (;;) {
        int32_t m = QVnetmRxMsgBytes(port);
        if (m < 0) break;
        std::vector<char> buffer(static_cast<size_t>(m) + 1);
        if (QVnetmRxMsg(port, buffer.data()) != 0) break;
        std::string text = EscapedText(reinterpret_cast<const unsigned char*>(buffer.data()) + 2,
                                       m > 2 ? static_cast<size_t>(m) - 2 : 0);
        std::printf("  from %c%c: %d bytes \"%s\"\n", buffer[0], buffer[1], m - 2, text.c_str());
        ++taken;
    }
    std::fflush(stdout);
    return taken;
}

namespace {

// "T:TEXT" or "T=VALUE": terminal and the rest.
bool SplitTerminal(const std::string& option, char separator, int32_t& terminal, std::string& rest) {
    size_t at = option.find(separator);
    if (at == std::string::npos || at == 0) return false;
    terminal = std::atoi(option.substr(0, at).c_str());
    rest = option.substr(at + 1);
    return true;
}

struct RunOptions {
    MasterOptions master;
    std::vector<std::string> weights;   // T=W
    int32_t interval = 10;              // worker cycles between poll ticks; 0 = no polling
    std::vector<std::string> messages;  // T:TEXT
    std::vector<std::string> commands;  // T:TEXT
    std::vector<int32_t> clocks;        // T
    std::vector<std::string> remote;    // T=on|off
    double seconds = 5;
    double statsEvery = 1;
};

int Run(const RunOptions& o) {
    const int32_t port = o.master.port;
    if (OpenMaster(o.master) != 0) return 1;
    int failures = 0;
    auto report = [&](const char* what, int32_t rc) {
        std::printf("%s -> %d\n", what, rc);
        if (rc != 0) ++failures;
    };
    for (const std::string& w : o.weights) {
        int32_t t;
        std::string value;
        if (!SplitTerminal(w, '=', t, value)) {
            std::fprintf(stderr, "--weight wants T=W, not %s\n", w.c_str());
            ++failures;
            continue;
        }
        report(("QVnetmPollTerm " + w).c_str(), QVnetmPollTerm(port, t, std::atoi(value.c_str())));
    }
    for (const std::string& r : o.remote) {
        int32_t t;
        std::string value;
        if (!SplitTerminal(r, '=', t, value)) continue;
        report(("QVnetmRemote " + r).c_str(), QVnetmRemote(nullptr, port, t, value != "off"));
    }
    for (int32_t t : o.clocks)
        report(("QVnetmTxClock " + std::to_string(t)).c_str(), QVnetmTxClock(nullptr, port, t));
    for (const std::string& c : o.commands) {
        int32_t t;
        std::string text;
        if (!SplitTerminal(c, ':', t, text)) continue;
        report(("QVnetmTxCmd " + c).c_str(), QVnetmTxCmd(nullptr, port, t, text.c_str()));
    }
    for (const std::string& m : o.messages) {
        int32_t t;
        std::string text;
        if (!SplitTerminal(m, ':', t, text)) continue;
        int32_t rc = QVnetmTxMsg(port, t, text.data(), static_cast<int32_t>(text.size()));
        if (rc == 0) rc = QVnetmWaitCom(port);
        report(("message " + m).c_str(), rc);
    }
    if (o.interval > 0) report("QVnetmPollStart", QVnetmPollStart(port, o.interval));

    using Clock = std::chrono::steady_clock;
    auto end = Clock::now() + std::chrono::duration<double>(o.seconds);
    auto nextStats = Clock::now() + std::chrono::duration<double>(o.statsEvery);
    while (Clock::now() < end) {
        PrintReceived(port);
        if (Clock::now() >= nextStats) {
            PrintStatistics(port);
            nextStats += std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(o.statsEvery));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (o.interval > 0) QVnetmPollStop(port);
    PrintReceived(port);
    PrintStatistics(port);
    std::printf("QVnetmClose -> %d\n", QVnetmClose(port));
    return failures ? 1 : 0;
}

CommandRegistration registration([](CLI::App& app) {
    CLI::App& netm = Subcommand(app, "netm", "network master: poll terminals, send messages");
    auto options = std::make_shared<RunOptions>();
    CLI::App* run =
        netm.add_subcommand("run", "open a master, poll by weight, send, and show what comes back");
    AddMasterOptions(*run, options->master);
    run->add_option("--weight", options->weights, "poll weight T=W (0..10), repeatable");
    run->add_option("--interval", options->interval,
                    "worker cycles (10 ms) between poll ticks; 0: no polling");
    run->add_option("--msg", options->messages, "message T:TEXT, repeatable");
    run->add_option("--cmd", options->commands, "command T:TEXT (a CR is added), repeatable");
    run->add_option("--clock", options->clocks, "send the local clock to terminal T");
    run->add_option("--remote", options->remote, "remote mode T=on|off");
    run->add_option("--seconds", options->seconds, "how long to run");
    run->add_option("--stats-every", options->statsEvery, "seconds between statistics tables");
    run->callback([options] { std::exit(Run(*options)); });
});

// ---- demo -----------------------------------------------------------------

int Demo() {
    constexpr int32_t kPort = 40;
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
    master.port = kPort;
    master.device = net.SlavePath();
    std::printf("simulated network of 4 terminals on %s, master on port index %d\n",
                master.device.c_str(), kPort);
    if (OpenMaster(master) != 0) return 1;

    int failures = 0;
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
    int32_t rc = QVnetmTxMsg(kPort, 3, note, sizeof note - 1);
    step("QVnetmTxMsg 3 + QVnetmWaitCom", rc == 0 ? QVnetmWaitCom(kPort) : rc);
    step("QVnetmRemote 1 off", QVnetmRemote(nullptr, kPort, 1, 0));
    step("QVnetmPollStart every 2 cycles", QVnetmPollStart(kPort, 2));

    std::printf("received:\n");
    int received = 0;
    for (int i = 0; i < 60 && received < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        received += PrintReceived(kPort);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // a few more polls
    QVnetmPollStop(kPort);
    received += PrintReceived(kPort);
    std::printf("statistics:\n");
    PrintStatistics(kPort);
    step("QVnetmClose", QVnetmClose(kPort));

    bool shown = false;
    for (const sim::TerminalCommand& c : net.Commands(1))
        if (c.verb == "DISP" && !c.args.empty() && c.args[0] == "HELLO") shown = true;
    sim::TerminalState t1 = net.State(1);
    std::printf(
        "terminal 1: DISP %s, remote %s, RUN %u; terminal 2 clock \"%s\"; "
        "terminal 3 got %zu message(s); terminal 4 polled %u times\n",
        shown ? "seen" : "missing", t1.remote ? "on" : "off", t1.runs, net.State(2).clock.c_str(),
        net.Messages(3).size(), net.Counters(4).polls);
    if (received != 3 || !shown || t1.remote || t1.runs != 1 || net.State(2).clock.empty() ||
        net.Messages(3).size() != 1 || net.Counters(4).polls != 0)
        ++failures;
    return failures ? 1 : 0;
}

DemoRegistration demo(40, "network master on a simulated terminal network", Demo);

}  // namespace
}  // namespace dirir::tool
