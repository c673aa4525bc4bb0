// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// `dirir sim terminals`: the simulated terminal network for other programs to
// talk to, over a pty (the slave path is printed) or TCP on 127.0.0.1.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "command.h"
#include "printable.h"
#include "sim_serve.h"
#include "speak.h"
#include "terminal_net.h"

namespace dirir::tool {
namespace {

// CLI11 fills one instance through references to these fields, and RunTerminals reads it once
// parsing is done. A tcpPort of 0 or more selects TCP there; the initial -1 leaves the pty.
struct Options {
    bool pty = false;
    int tcpPort = -1;
    int count = 32;
    int seconds = 0;
    std::vector<std::string> files;  // ADDR:N:PATH
    std::vector<std::string> queue;  // ADDR:TEXT
    std::vector<int> silent;         // addresses
    std::vector<int> quietPolls;     // addresses that leave empty polls unanswered
    std::string store;               // directory for the terminals' files at the end
};

// "A:B:rest" -> the two numbers and the rest; false when malformed.
bool SplitOption(const std::string& option, int parts, int& a, int& b, std::string& rest) {
    // With parts 3, "2:5:stock.dat" gives a = 2, b = 5 and rest "stock.dat". With parts 2 the
    // second colon is taken to be the first, so "1:hello" gives a = 1 and rest "hello", and b
    // stays untouched. Later colons stay in rest, so a path or text may contain them. The caller
    // checks the range of a.
    size_t p1 = option.find(':');
    if (p1 == std::string::npos) return false;
    size_t p2 = parts == 3 ? option.find(':', p1 + 1) : p1;
    if (p2 == std::string::npos) return false;
    try {
        size_t used = 0;
        a = std::stoi(option.substr(0, p1), &used);
        // stoi stops quietly at the first character that is no digit, so without this test "2x"
        // would pass as 2.
        if (used != p1) return false;
        if (parts == 3) {
            const std::string n = option.substr(p1 + 1, p2 - p1 - 1);
            b = std::stoi(n, &used);
            if (used != n.size() || b < 0) return false;
        }
    } catch (...) {
        // stoi throws when there are no digits or the number does not fit an int; both count as
        // malformed.
        return false;
    }
    rest = option.substr(p2 + 1);
    return true;
}

// Applies the options to the network before RunTerminals starts it, so a peer finds files, queued
// data and faults in place from its first poll. Returns 0, 2 for a malformed option or 1 for an
// unreadable file, and stops at the first error.
int Setup(sim::TerminalNetwork& net, const Options& o) {
    for (const std::string& option : o.files) {
        int a = 0, n = 0;
        std::string path;
        if (!SplitOption(option, 3, a, n, path) || a < 1 || a > net.Count()) {
            std::fprintf(stderr, "dirir: --file %s: wants ADDR:N:PATH\n", option.c_str());
            return 2;
        }
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "dirir: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
            return 1;
        }
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        sim::Bytes contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        net.SetFile(a, n, contents);
    }
    for (const std::string& option : o.queue) {
        int a = 0, unused = 0;
        std::string text;
        // The address range is tested before QueueAnswer is called, and text that QueueAnswer
        // refuses ends in the same message as a bad address.
        if (!SplitOption(option, 2, a, unused, text) || a < 1 || a > net.Count() ||
            !net.QueueAnswer(a, sim::Bytes(text.begin(), text.end()))) {
            std::fprintf(stderr, "dirir: --queue %s: wants ADDR:TEXT\n", option.c_str());
            return 2;
        }
    }
    for (int a : o.silent) {
        sim::TerminalFaults f;
        f.silent = true;
        net.SetFaults(a, f);
    }
    for (int a : o.quietPolls) net.SetEmptyPollAnswer(a, sim::EmptyPollAnswer::kNothing);
    return 0;
}

// Every terminal's files as DIR/tAA_fN.bin (file 0 is the program).
int Store(const sim::TerminalNetwork& net, const std::string& dir) {
    // One failed file sets the result to 1, but the loops go on, so the remaining files are still
    // written.
    int failed = 0;
    for (int a = 1; a <= net.Count(); ++a) {
        for (int n : net.FileNumbers(a)) {
            char name[32];
            // The name begins with the slash, so it can be appended to dir as it is: file 5 of
            // terminal 2 becomes "/t02_f5.bin".
            std::snprintf(name, sizeof name, "/t%02d_f%d.bin", a, n);
            std::ofstream out(dir + name, std::ios::binary | std::ios::trunc);
            auto contents = net.File(a, n);
            if (out && contents)
                out.write(reinterpret_cast<const char*>(contents->data()),
                          static_cast<std::streamsize>(contents->size()));
            // A stream that did not open skips the write above and is reported here.
            if (!out) {
                std::fprintf(stderr, "dirir: cannot write %s%s: %s\n", dir.c_str(), name,
                             std::strerror(errno));
                failed = 1;
            }
        }
    }
    return failed;
}

// Configures, starts, announces the address, serves, then stops and reports. The return value
// becomes the exit status of the process.
int RunTerminals(const Options& o) {
    sim::TerminalNetwork net(o.count);
    if (int rc = Setup(net, o); rc != 0) return rc;
    bool ok = o.tcpPort >= 0 ? net.StartTcp(static_cast<uint16_t>(o.tcpPort)) : net.StartPty();
    if (!ok) {
        std::fprintf(stderr, "dirir: cannot start the simulated network: %s\n",
                     std::strerror(errno));
        return 1;
    }
    // Only the address goes to stdout; the other messages go to stderr, so a calling program can
    // read the address as a single line.
    if (o.tcpPort >= 0)
        std::printf("tcp 127.0.0.1:%u\n", net.TcpPort());
    else
        std::printf("%s\n", net.SlavePath().c_str());
    std::fprintf(stderr, "%d terminals (addresses 1..%d); Ctrl-C stops\n", net.Count(),
                 net.Count());
    // stdout is fully buffered when it is a pipe, so without the flush a program waiting for the
    // address would not see it while the network is being served.
    std::fflush(stdout);

    ServeUntilStopped(o.seconds, [&] {
        for (int a = 1; a <= net.Count(); ++a) {
            sim::TerminalRecords r = net.TakeRecords(a);
            for (const auto& c : r.commands)
                std::fprintf(stderr, "terminal %d: %s\n", a, EscapedText(c.text).c_str());
        }
    });
    // The stop comes before the counters and files are read, so both are reported after serving
    // has ended.
    net.Stop();
    sim::LineCounters line = net.Line();
    std::fprintf(stderr, "bytes in %llu, out %llu, frames %u, header CRC errors %u\n",
                 static_cast<unsigned long long>(line.bytesIn),
                 static_cast<unsigned long long>(line.bytesOut), line.frames, line.headerCrcErrors);
    // With --store the outcome of writing the files decides the exit status.
    return o.store.empty() ? 0 : Store(net, o.store);
}

// The object is constructed during static initialization, which hands the setup function over
// without main naming it. The setup returns before the command line is parsed, so the options live
// in a shared_ptr that the callback's copy keeps alive.
CommandRegistration registration([](CLI::App& app) {
    CLI::App& sim = Subcommand(app, "sim", "simulated peers for other programs to talk to");
    auto* cmd = sim.add_subcommand("terminals", "a simulated terminal network on one line");
    auto o = std::make_shared<Options>();
    AddServeOptions(*cmd, o->pty, o->tcpPort);
    cmd->add_option("--count", o->count, "number of terminals, addresses 1..N")
        ->check(CLI::Range(1, 32));
    cmd->add_option("--seconds", o->seconds, "stop after this long (0: until Ctrl-C)")
        ->check(CLI::NonNegativeNumber);
    cmd->add_option("--file", o->files, "ADDR:N:PATH preload file N of a terminal (0: program)");
    cmd->add_option("--queue", o->queue, "ADDR:TEXT data the terminal sends on its next polls");
    cmd->add_option("--silent", o->silent, "terminal addresses that answer nothing")
        ->check(CLI::Range(1, 32));
    cmd->add_option("--quiet-polls", o->quietPolls,
                    "terminal addresses that leave empty polls unanswered")
        ->check(CLI::Range(1, 32));
    cmd->add_option("--store", o->store, "at the end, write every terminal's files into DIR")
        ->check(CLI::ExistingDirectory);
    Describe(*cmd, "dirir sim terminals --count 4 --queue 1:hello --file 2:5:stock.dat");
    cmd->callback([o] { std::exit(RunTerminals(*o)); });
});

}  // namespace
}  // namespace dirir::tool
