// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The web listener alone, on a SQLite store that it can fill with synthetic
// rows and a status model with made-up lines: the API's own cost on a large
// store, measured without a collector beside it.
//   web_standalone STORE_PATH MESSAGES LINES [TOKEN_FILE]
// Prints "http://127.0.0.1:PORT/" once listening; stops at end of input.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

#include "status.h"
#include "store.h"
#include "web/read_pool.h"
#include "web/web_server.h"

using namespace dirir::collect;

namespace {

// Wall clock rather than a steady one, because the value is stored in rows and status as
// milliseconds since the epoch.
Millis Now() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Writes the rows in batches of up to 10000 and gives up at the first batch the store refuses.
// lines must be at least 1, since it is used as a divisor; main sees to that.
bool Fill(Store& store, int64_t messages, int lines) {
    const Millis start = Now() - messages;  // one message a millisecond, ending now
    // The last number given out on each line. It is raised before use, so every line counts from 1
    // and no two rows of a run share a key.
    std::vector<int64_t> seq(static_cast<size_t>(lines), 0);
    // No step here: the inner loop advances done, so a count of zero or less writes nothing.
    for (int64_t done = 0; done < messages;) {
        Batch batch;
        for (int i = 0; i < 10000 && done < messages; ++i, ++done) {
            MessageRow row;
            const int line = static_cast<int>(done % lines);
            row.key = {"bench", "line" + std::to_string(line), ++seq[static_cast<size_t>(line)]};
            // The terminal changes only after every line has had a row. With 32 lines, row 100
            // goes to line4 (100 % 32) and terminal 4 (100 / 32 % 32 + 1).
            row.terminal = static_cast<int>(done / lines % 32) + 1;
            row.received_at = start + done;
            row.text = "reading " + std::to_string(done);
            row.body = row.text;
            batch.messages.push_back(std::move(row));
        }
        StoreError error;
        if (!store.Write(batch, error)) {
            std::fprintf(stderr, "web_standalone: %s\n", error.sentence.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: web_standalone STORE_PATH MESSAGES LINES [TOKEN_FILE]\n");
        return 2;
    }
    StoreOptions options;
    options.url = std::string("sqlite:") + argv[1];
    options.collector = "bench";
    StoreError error;
    std::shared_ptr<Store> store = OpenStore(options, error);
    if (!store) {
        std::fprintf(stderr, "web_standalone: %s\n", error.sentence.c_str());
        return 1;
    }
    const int64_t messages = std::stoll(argv[2]);
    const int lines = std::max(1, std::stoi(argv[3]));
    std::vector<StoredMessage> newest;
    MessageQuery last;
    last.limit = 1;
    last.newest_first = true;
    // One row is enough to count as filled: such a store is served as it stands, whatever MESSAGES
    // asks for.
    if (store->Messages(last, newest, error) && newest.empty() && !Fill(*store, messages, lines))
        return 1;

    StatusModel status;
    status.SetCollector("bench", store->Describe(), "bench", Now());
    for (int i = 0; i < lines; ++i) {
        LineStatus line;
        // Same names and terminal numbers as Fill gives its rows, so status and messages speak of
        // the same lines.
        line.name = "line" + std::to_string(i);
        line.kind = "line";
        line.address = "127.0.0.1:" + std::to_string(40000 + i);
        line.rate = 9600;
        for (int t = 1; t <= 32; ++t) line.terminals.push_back({t, "", 0, 0, 0, 0, 0, false});
        status.SetLine(line);
        status.SetLineState(line.name, LineState::Open, "", 0, Now());
        for (int t = 1; t <= 32; ++t) status.CountTerminal(line.name, t, 100, 99, 1, 0, Now());
    }
    WebConfig web;
    web.listen = "127.0.0.1:0";
    if (argc > 4) web.token_file = argv[4];
    // Declared before the server, whose callback holds a reference to it, so it is destroyed after
    // the server.
    web::ReadPool reads(options, [store] { return store; });
    web::WebServer server(status, [&reads] { return reads.Get(); });
    std::string sentence;
    if (!server.Start(web, sentence)) {
        std::fprintf(stderr, "web_standalone: %s\n", sentence.c_str());
        return 1;
    }
    std::printf("http://%s/\n", server.Address().c_str());
    // Into a pipe stdout is buffered in full; unflushed, the address would not reach a parent
    // waiting for it.
    std::fflush(stdout);
    std::string ignored;
    // What is read is dropped; only the end of input, as when the parent closes its pipe, ends the
    // wait.
    while (std::getline(std::cin, ignored)) {
    }
    server.Stop();
    return 0;
}
