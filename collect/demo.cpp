// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// `dirir collect --demo`: two simulated lines (terminals that send messages,
// one holding a data file; the second line's simulator stopped and started
// again), the collector on them for a while on SQLite in a temporary folder,
// then what it collected.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "DIRir32.h"
#include "clock.h"
#include "collect.h"
#include "collector.h"
#include "demo_peer.h"
#include "log.h"

namespace dirir::collect {

namespace {

// A small terminal data file: item number, price, name.
bool WriteStockFile(const std::string& folder, std::string& path) {
    // The escapes \xE9 and \xE8 are single Windows-1252 bytes. A hex escape takes in every hex
    // digit after it, so a letter from a to f straight after one would change the byte; here a
    // space and an m end them.
    const std::string asc = folder + "/stock.asc";
    path = folder + "/stock.dat";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the converter opens the file by name. Binary mode writes the \r\n pairs as they stand, and
    // the quotes keep the comma of "Bolts, 8 mm" inside one field.
    std::ofstream(asc, std::ios::binary) << "1001,2.5,\"Caf\xE9 cr\xE8me\"\r\n"
                                            "1002,3.25,\"Bolts, 8 mm\"\r\n"
                                            "1003,12,\"Gate B\"\r\n";
    // One entry for each column, in column order; a column added to the text above needs its entry
    // and a higher count here.
    FieldLayout layout{};
    layout.count = 3;
    layout.entries[0].type = FQV_FIELD_INTEGER;
    layout.entries[1].type = FQV_FIELD_NUMBER;
    layout.entries[2].type = FQV_FIELD_TEXT;
    layout.entries[2].width = 16;
    // `path` is filled in even when the conversion fails, so the caller must go by the result and
    // not by the path.
    return FQVBasicConvFromAsc(asc.c_str(), path.c_str(), &layout) == 0;
}

// Needs the ports the simulators really got, so both must have started. In TOML a [[line.job]]
// belongs to the [[line]] before it: both jobs are the dock's, and moving them below the yard's
// table would hand them to the yard.
std::string DemoConfig(int dock, int yard) {
    return "# The demo's configuration (dirir collect --demo).\n"
           "collector = \"demo\"\n"
           "[store]\nurl = \"sqlite:collect.db\"\n"
           "[web]\nlisten = \"127.0.0.1:0\"\n"
           "[[line]]\nname = \"dock\"\ntcp = \"127.0.0.1:" +
           std::to_string(dock) +
           "\"\n"
           "terminals = { 1 = { name = \"gate\" }, 2 = { name = \"scale\" }, 3 = { name = "
           "\"stock\" } }\n"
           "[[line.job]]\nfetch_file = 5\nterminals = [3]\nevery = \"8s\"\n"
           "save = \"files/{line}/{terminal}/{file}-{time}.dat\"\nconvert = [\"csv\", \"dbf\"]\n"
           "[[line.job]]\nset_clock = true\nevery = \"10s\"\n"
           "[[line]]\nname = \"yard\"\ntcp = \"127.0.0.1:" +
           std::to_string(yard) +
           "\"\n"
           "terminals = [1, 2]\n";
}

// Naps in steps of 100 ms, so a stop is noticed within about a tenth of a second: 2 seconds are 20
// naps. Zero or a negative number returns at once, which RunDemo relies on for short runs.
void Sleep(int seconds, volatile sig_atomic_t& stop) {
    for (int i = 0; i < seconds * 10 && !stop; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// A volatile sig_atomic_t is a type that a signal handler may write while the main flow reads it.
volatile sig_atomic_t g_stop = 0;
// Sets the flag and nothing else: printing or taking a lock is not allowed in a signal handler.
// The Sleep calls in RunDemo see the flag, and the normal shutdown follows.
void OnStop(int) {
    g_stop = 1;
}

void ShowWhatWasCollected(Store& store, const std::string& folder) {
    std::printf("\n== what the collector stored (%s/collect.db) ==\n", folder.c_str());
    StoreError error;
    std::vector<StoredMessage> messages;
    MessageQuery query;
    query.limit = 1000;
    store.Messages(query, messages, error);
    // The count is that of the rows fetched, so it stops at the query's limit.
    std::printf("messages (%zu):\n", messages.size());
    for (const StoredMessage& m : messages)
        std::printf("  #%lld %s %-5s terminal %d: %s\n", static_cast<long long>(m.id),
                    IsoTime(m.row.received_at).c_str(), m.row.key.line.c_str(), m.row.terminal,
                    m.row.text.c_str());
    std::vector<StoredFile> files;
    PageQuery page;
    page.limit = 100;
    store.Files(page, files, error);
    std::printf("files (%zu):\n", files.size());
    // The hash is cut to its first 12 characters by the precision in %.12s.
    for (const StoredFile& f : files) {
        std::printf("  #%lld %s terminal %d file %d: %s, %lld bytes, sha256 %.12s...\n",
                    static_cast<long long>(f.id), f.row.key.line.c_str(), f.row.terminal,
                    f.row.number, f.row.result_text.c_str(), static_cast<long long>(f.row.bytes),
                    f.row.sha256.c_str());
        std::printf("      %s\n", f.row.path.c_str());
        for (const std::string& converted : f.row.converted)
            std::printf("      %s\n", converted.c_str());
    }
    std::vector<StoredEvent> events;
    // The same page query serves the events, with only its limit raised from 100 to 1000.
    page.limit = 1000;
    store.Events(page, events, error);
    std::printf("events (%zu):\n", events.size());
    // Terminal 0 marks an event of the whole line and prints no number; an event without a line
    // prints "-". The string built for the terminal lives until the printf call is over, so its
    // c_str() stays valid.
    for (const StoredEvent& e : events)
        std::printf(
            "  %s %-8s %s%s %s\n", IsoTime(e.row.at).c_str(),
            e.row.key.line.empty() ? "-" : e.row.key.line.c_str(),
            e.row.terminal ? ("terminal " + std::to_string(e.row.terminal) + " ").c_str() : "",
            e.row.kind.c_str(), e.row.detail.c_str());
    // Shows the last file of the list, and only if it has conversions. Its first converted path is
    // taken for the CSV, as DemoConfig names "csv" before "dbf".
    if (!files.empty() && !files.back().row.converted.empty()) {
        std::printf("\nthe fetched file as CSV (%s):\n",
                    files.back().row.converted.front().c_str());
        std::ifstream csv(files.back().row.converted.front());
        for (std::string line; std::getline(csv, line);) std::printf("  %s\n", line.c_str());
    }
    std::printf(
        "\nlook at the database yourself:\n  sqlite3 %s/collect.db "
        "'SELECT id, line, terminal, received_at, text FROM messages'\n",
        folder.c_str());
}

}  // namespace

// The simulators are declared before the collector and so are destroyed after it; on an early
// return their destructors end the child processes. The temporary folder is left in place, since
// the sqlite3 command printed at the end reads from it.
int RunDemo(int seconds) {
    // mkdtemp writes the folder's name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/dirir-collect-demo-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::perror("dirir collect --demo: cannot make a temporary folder");
        return kExitFailure;
    }
    const std::string folder = pattern;
    std::string stock, error;
    if (!WriteStockFile(folder, stock)) {
        std::fprintf(stderr, "dirir collect --demo: cannot write the demo's data file\n");
        return kExitFailure;
    }
    // The file option gives terminal 3 the data file as number 5, the pair that the fetch_file job
    // in DemoConfig asks for. Change one and the other must follow.
    DemoPeer dock({"--count", "3", "--queue", "1:gate 1 open", "--queue", "2:weight 1520 kg",
                   "--queue", "1:gate 1 closed", "--queue", "2:caf\xE9 au lait", "--file",
                   "3:5:" + stock});
    DemoPeer yard({"--count", "2", "--queue", "1:yard scanner ready"});
    // Before Start a peer's port is 0, so the configuration can only be written after this.
    if (!dock.Start(error) || !yard.Start(error)) {
        std::fprintf(stderr, "dirir collect --demo: %s\n", error.c_str());
        return kExitFailure;
    }
    const std::string path = folder + "/collect.toml";
    // Again a temporary stream, closed here so that LoadConfig reads the complete text.
    std::ofstream(path) << DemoConfig(dock.port(), yard.port());
    std::printf(
        "demo folder %s: simulated lines \"dock\" (3 terminals, 127.0.0.1:%d) and \"yard\" "
        "(2 terminals, 127.0.0.1:%d); the collector runs for %d s (Ctrl-C stops it)\n",
        folder.c_str(), dock.port(), yard.port(), seconds);
    std::printf("configuration: %s\n\n", path.c_str());
    // The log goes to stderr; without the flush these lines could come out after it when stdout is
    // a pipe or a file.
    std::fflush(stdout);

    Config config;
    std::vector<ConfigError> errors;
    if (!LoadConfig(path, config, errors)) {
        for (const ConfigError& e : errors) std::fprintf(stderr, "%s\n", e.Text().c_str());
        return kExitFailure;
    }
    // Set before the collector starts, so that from then on Ctrl-C leads through collector.Stop()
    // instead of ending the process.
    signal(SIGINT, OnStop);
    signal(SIGTERM, OnStop);
    Collector collector(std::move(config));
    if (!collector.Start(error)) {
        std::fprintf(stderr, "dirir collect --demo: %s\n", error.c_str());
        return kExitFailure;
    }
    // The story: messages come in; the page queues one for the gate; the
    // yard's line goes dead a while and comes back with news.
    const int break_at = std::max(2, seconds / 4), back_at = std::max(break_at + 2, seconds / 2);
    // With 20 seconds the break is at 5 and the return at 10, so the sleeps are 1, 4, 5 and 10.
    // With 2 seconds the lower bounds give 2 and 4: the sleeps are 1, 1 and 2, the last is
    // negative and returns at once, and the run takes 4 seconds.
    Sleep(1, g_stop);
    // The text is UTF-8; its three escaped bytes are the euro sign, which Windows-1252 holds in
    // one byte.
    CommandResult queued = collector.QueueOutbox("dock", 1, "Bay 4 \xE2\x82\xAC 12");
    Log("demo: queued a message for dock terminal 1 (outbox row " + std::to_string(queued.id) +
        ")");
    Sleep(break_at - 1, g_stop);
    if (!g_stop) {
        Log("demo: stopping the yard's simulator");
        yard.Stop();
    }
    Sleep(back_at - break_at, g_stop);
    if (!g_stop) {
        Log("demo: starting the yard's simulator again");
        // Start reads the options when it builds the command line, so they must be replaced first.
        // The peer keeps its port, so the address in the configuration still holds.
        yard.SetOptions({"--count", "2", "--queue", "2:yard is back"});
        // A failed restart is only logged; the demo runs on with the dock alone.
        if (!yard.Start(error)) Log("demo: " + error);
    }
    Sleep(seconds - back_at, g_stop);
    // Stopped before the store is read, so the summary shows a finished run. Any result but 0
    // turns the exit code into a failure.
    const size_t lost = collector.Stop();
    // The shared pointer keeps the store alive while it is printed; when there is none the summary
    // is left out.
    std::shared_ptr<Store> store = collector.store().Get();
    if (store != nullptr) ShowWhatWasCollected(*store, folder);
    return lost == 0 ? kExitOk : kExitFailure;
}

}  // namespace dirir::collect
