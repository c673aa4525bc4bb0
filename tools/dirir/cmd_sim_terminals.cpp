// `dirir sim terminals`: the simulated terminal network for other programs to
// talk to, over a pty (the slave path is printed) or TCP on 127.0.0.1.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include "command.h"
#include "terminal_net.h"

namespace dirir::tool {
namespace {

std::atomic<bool> g_stop{false};

void OnSignal(int) { g_stop = true; }

struct Options {
    bool pty = false;
    int tcpPort = -1;
    int count = 32;
    int seconds = 0;
};

int RunTerminals(const Options& o) {
    sim::TerminalNetwork net(o.count);
    bool ok = o.tcpPort >= 0 ? net.StartTcp(static_cast<uint16_t>(o.tcpPort)) : net.StartPty();
    if (!ok) {
        std::fprintf(stderr, "cannot start the simulated network\n");
        return 1;
    }
    if (o.tcpPort >= 0)
        std::printf("tcp 127.0.0.1:%u\n", net.TcpPort());
    else
        std::printf("%s\n", net.SlavePath().c_str());
    std::fprintf(stderr, "%d terminals (addresses 1..%d); Ctrl-C stops\n", net.Count(),
                 net.Count());
    std::fflush(stdout);

    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    const auto start = std::chrono::steady_clock::now();
    std::vector<size_t> seen(static_cast<size_t>(net.Count()) + 1, 0);
    while (!g_stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (int a = 1; a <= net.Count(); ++a) {
            auto commands = net.Commands(a);
            for (size_t i = seen[a]; i < commands.size(); ++i)
                std::fprintf(stderr, "terminal %d: %s\n", a, commands[i].text.c_str());
            seen[a] = commands.size();
        }
        if (o.seconds > 0 &&
            std::chrono::steady_clock::now() - start >= std::chrono::seconds(o.seconds))
            break;
    }
    net.Stop();
    sim::LineCounters line = net.Line();
    std::fprintf(stderr, "bytes in %llu, out %llu, frames %u, header CRC errors %u\n",
                 static_cast<unsigned long long>(line.bytesIn),
                 static_cast<unsigned long long>(line.bytesOut), line.frames,
                 line.headerCrcErrors);
    return 0;
}

CommandRegistration registration([](CLI::App& app) {
    CLI::App& sim = Subcommand(app, "sim", "simulated peers for other programs to talk to");
    auto* cmd = sim.add_subcommand("terminals", "a simulated terminal network on one line");
    auto o = std::make_shared<Options>();
    auto* pty = cmd->add_flag("--pty", o->pty, "serve on a pty and print its slave path (default)");
    cmd->add_option("--tcp", o->tcpPort, "listen on 127.0.0.1:PORT (0 picks one)")
        ->check(CLI::Range(0, 65535))
        ->excludes(pty);
    cmd->add_option("--count", o->count, "number of terminals, addresses 1..N")
        ->check(CLI::Range(1, 32));
    cmd->add_option("--seconds", o->seconds, "stop after this long (0: until Ctrl-C)")
        ->check(CLI::NonNegativeNumber);
    cmd->callback([o] { std::exit(RunTerminals(*o)); });
});

}  // namespace
}  // namespace dirir::tool
