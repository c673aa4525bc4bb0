// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// `dirir sim base`: the simulated radio base station for other programs to
// talk to, over a pty (the slave path is printed) or TCP on 127.0.0.1.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "base_station.h"
#include "command.h"
#include "pty_pair.h"
#include "sim_serve.h"
#include "speak.h"
#include "tcp_listener.h"

namespace dirir::tool {
namespace {

// Runs a simulated base station as a process of its own until it is stopped or its time is up. A
// TCP port of 0 or more selects a listener; the default of -1 selects a pty. The address to
// connect to is the one thing written to standard output, while the log and the closing counters
// go to standard error, so another program can read the address by itself. While serving, Show
// prints what the station has recorded since the last look.
struct Options {
    bool pty = false;
    int tcpPort = -1;
    int rate = 9600;
    int terminals = 4;
    bool echo = false;
    int seconds = 0;
};

// The caller keeps seen between calls, so each text is printed once. This relies on the lists only
// growing at the end.
void Show(const char* what, const std::vector<std::string>& texts, size_t& seen) {
    for (; seen < texts.size(); ++seen) {
        std::string shown;
        // Read as unsigned so that bytes from 0x80 up stay positive; a carriage return is shown as
        // <0D>.
        for (unsigned char c : texts[seen]) {
            if (c >= 0x20 && c < 0x7F) {
                shown += static_cast<char>(c);
            } else {
                char hex[8];
                std::snprintf(hex, sizeof hex, "<%02X>", c);
                shown += hex;
            }
        }
        std::fprintf(stderr, "%s %s\n", what, shown.c_str());
    }
}

int RunBase(const Options& o) {
    sim::BaseStation station(o.rate);
    for (int t = 1; t <= o.terminals; ++t) station.AddTerminal(t, {.echo = o.echo});
    // Just one of these is created. Both are declared out here so that the endpoint outlives the
    // branch that makes it and lasts while the station serves.
    std::unique_ptr<sim::PtyPair> pty;
    std::unique_ptr<sim::TcpListener> listener;
    if (o.tcpPort >= 0) {
        listener = std::make_unique<sim::TcpListener>(static_cast<uint16_t>(o.tcpPort));
        if (!listener->Ok() || !station.Start(*listener)) {
            std::fprintf(stderr, "dirir: cannot listen on 127.0.0.1:%d: %s\n", o.tcpPort,
                         std::strerror(errno));
            return 1;
        }
        std::printf("tcp 127.0.0.1:%u\n", listener->Port());
    } else {
        pty = std::make_unique<sim::PtyPair>();
        if (!pty->Ok() || !station.Start(*pty)) {
            std::fprintf(stderr, "dirir: cannot open a pty: %s\n", std::strerror(errno));
            return 1;
        }
        std::printf("%s\n", pty->SlavePath().c_str());
    }
    std::fprintf(stderr, "base station at %d bit/s, terminals 1..%d%s; Ctrl-C stops\n", o.rate,
                 o.terminals, o.echo ? " (echoing)" : "");
    // Standard output is normally fully buffered when it is a pipe, so without the flush a program
    // waiting for the address would not see it until exit.
    std::fflush(stdout);

    size_t lines = 0, commands = 0, texts = 0;
    // The three counters are captured by reference and remember, from call to call, how much of
    // each list has been shown.
    ServeUntilStopped(o.seconds, [&] {
        Show("dialogue:", station.DialogueReceived(), lines);
        Show("command: ", station.CommandsReceived(), commands);
        Show("sent:    ", station.TextsSent(), texts);
    });
    // Stopped before the counters are read, so the totals describe a finished run.
    station.Stop();
    sim::BaseStationCounters c = station.Counters();
    std::fprintf(
        stderr,
        "frames in %llu (repeats %llu, bad CRC %llu), out %llu (resends %llu), "
        "bytes at another rate %llu\n",
        static_cast<unsigned long long>(c.framesIn), static_cast<unsigned long long>(c.repeatsIn),
        static_cast<unsigned long long>(c.badCrcIn), static_cast<unsigned long long>(c.framesOut),
        static_cast<unsigned long long>(c.resendsOut),
        static_cast<unsigned long long>(c.bytesGarbled));
    return 0;
}

CommandRegistration registration([](CLI::App& app) {
    CLI::App& sim = Subcommand(app, "sim", "simulated peers for other programs to talk to");
    auto* cmd = sim.add_subcommand("base", "a simulated radio base station with its terminals");
    auto o = std::make_shared<Options>();
    AddServeOptions(*cmd, o->pty, o->tcpPort);
    cmd->add_option("--rate", o->rate, "line rate the station starts at")
        ->check(CLI::Range(1, 4000000));
    cmd->add_option("--terminals", o->terminals, "radio terminals 1..N behind the station")
        ->check(CLI::Range(0, 255));
    cmd->add_flag("--echo", o->echo, "terminals answer each message with the same bytes");
    cmd->add_option("--seconds", o->seconds, "stop after this long (0: until Ctrl-C)")
        ->check(CLI::NonNegativeNumber);
    Describe(*cmd, "dirir sim base --tcp 0 --terminals 8 --echo");
    cmd->callback([o] { std::exit(RunBase(*o)); });
});

}  // namespace
}  // namespace dirir::tool
