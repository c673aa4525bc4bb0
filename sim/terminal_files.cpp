// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// What a terminal does with the command texts it receives, and its numbered
// files: blocks stored by marker, files served as poll answers.
#include <algorithm>
#include <cctype>
#include <climits>

#include "terminal_net.h"

namespace dirir::sim {

namespace {

// Carries out the commands in a received text and moves files in blocks. Obey cuts the text into
// lines and commands, and ObeyOne parses a command, changes the terminal's state and records it.
// RXPROG or RXFILE selects the file that StoreBlock then fills block by block; TXPROG or TXFILE
// makes ServeFile put a stored file into the answer queue. In the state, file number -1 means that
// no transfer is under way.
std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\n')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\n')) --e;
    return s.substr(b, e - b);
}

// Splits at sep where it is not inside double quotes.
std::vector<std::string> SplitOutsideQuotes(const std::string& s, char sep) {
    std::vector<std::string> parts;
    std::string cur;
    bool quoted = false;
    for (char c : s) {
        // The quotes stay in the part, and an unclosed one keeps the rest together. DISP "a:b":RUN
        // splits at ':' into DISP "a:b" and RUN.
        if (c == '"') quoted = !quoted;
        if (c == sep && !quoted) {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    parts.push_back(cur);
    return parts;
}

std::string Unquote(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c != '"') out.push_back(c);
    return out;
}

// A file number as the master writes it: unsigned decimal digits only.
bool ParseNumber(const std::vector<std::string>& args, int& number) {
    // Ten digits at most keep v far below the limit of long long; the INT_MAX test then refuses
    // values such as 9999999999.
    if (args.size() != 1 || args[0].empty() || args[0].size() > 10) return false;
    long long v = 0;
    for (char c : args[0]) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v > INT_MAX) return false;
    number = static_cast<int>(v);
    return true;
}

}  // namespace

void TerminalLine::Obey(Terminal& t, const Bytes& text) {
    // Only lines ended by a carriage return are commands; anything else is a
    // plain message and is only recorded.
    std::string line;
    // Text after the last carriage return stays in `line` and is dropped at the end.
    for (uint8_t b : text) {
        if (b != '\r') {
            line.push_back(static_cast<char>(b));
            continue;
        }
        for (const std::string& part : SplitOutsideQuotes(line, ':')) {
            std::string command = Trim(part);
            if (!command.empty()) ObeyOne(t, command);
        }
        line.clear();
    }
}

void TerminalLine::ObeyOne(Terminal& t, const std::string& text) {
    TerminalCommand cmd;
    cmd.text = text;
    size_t verbEnd = 0;
    // A quote also ends the verb, so DISP"text" works without a blank.
    while (verbEnd < text.size() && text[verbEnd] != ' ' && text[verbEnd] != '\t' &&
           text[verbEnd] != '"')
        ++verbEnd;
    for (size_t i = 0; i < verbEnd; ++i)
        cmd.verb.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(text[i]))));
    const std::string rest = Trim(text.substr(verbEnd));
    if (!rest.empty())
        for (const std::string& a : SplitOutsideQuotes(rest, ','))
            cmd.args.push_back(Unquote(Trim(a)));

    TerminalState& s = t.state;
    int n = 0;
    if (cmd.verb == "REMOTE") {
        if (!cmd.args.empty()) s.remote = cmd.args[0] != "OFF";
    } else if (cmd.verb == "CLD") {
        s.display.clear();
    } else if (cmd.verb == "DISP") {
        // Takes the whole rest instead of args, so commas in the text survive: DISP "a",b shows
        // a,b.
        s.display = cmd.args.empty() ? std::string() : Unquote(rest);
    } else if (cmd.verb == "CLOCK") {
        if (cmd.args.size() == 2) s.clock = cmd.args[0] + " " + cmd.args[1];
    } else if (cmd.verb == "RUN") {
        ++s.runs;
    } else if (cmd.verb == "RXPROG" || (cmd.verb == "RXFILE" && ParseNumber(cmd.args, n))) {
        s.receivingFile = cmd.verb == "RXPROG" ? 0 : n;
        t.receiving.clear();
    } else if (cmd.verb == "TXPROG" || (cmd.verb == "TXFILE" && ParseNumber(cmd.args, n))) {
        ServeFile(t, cmd.verb == "TXPROG" ? 0 : n);
    } else if (cmd.verb == "CLOSE" && ParseNumber(cmd.args, n)) {
        // Closing a file that is still being received discards its blocks; an earlier version
        // under that number stays in files.
        if (s.receivingFile == n) {
            s.receivingFile = -1;
            t.receiving.clear();
        }
        if (s.servingFile == n) StopServing(t);
    } else if (cmd.verb == "KILL" && ParseNumber(cmd.args, n)) {
        t.files.erase(n);
    }
    // Every command is recorded, also an unknown or malformed one. It comes last because cmd is
    // moved away here.
    t.commands.push_back(std::move(cmd));
}

// The first byte is the marker, so a block must not be empty. Marker 0 starts the contents afresh,
// 1 appends, and any other ends the file; bytes after an end marker are ignored.
void TerminalLine::StoreBlock(Terminal& t, const Bytes& block) {
    switch (block[0]) {
        case 0:
            t.receiving.assign(block.begin() + 1, block.end());
            ++t.counters.blocksStored;
            break;
        case 1:
            t.receiving.insert(t.receiving.end(), block.begin() + 1, block.end());
            ++t.counters.blocksStored;
            break;
        default:  // end block: the file is complete
            t.files[t.state.receivingFile] = std::move(t.receiving);
            // A moved-from vector has unspecified contents, so it is emptied explicitly for the
            // next file.
            t.receiving.clear();
            t.state.receivingFile = -1;
            break;
    }
}

void TerminalLine::StopServing(Terminal& t) {
    // Removes just the file blocks; other queued answers keep their places.
    t.queue.erase(std::remove_if(t.queue.begin(), t.queue.end(),
                                 [](const Terminal::Queued& q) { return q.fileBlock >= 0; }),
                  t.queue.end());
    t.state.servingFile = -1;
}

void TerminalLine::ServeFile(Terminal& t, int number) {
    // Must come first: it removes blocks of an earlier transfer and sets servingFile to -1, which
    // would undo the assignment at the end.
    StopServing(t);
    static const Bytes kEmpty;
    auto it = t.files.find(number);
    const Bytes& file = it == t.files.end() ? kEmpty : it->second;
    for (size_t off = 0; off < file.size(); off += kFileBlockSize) {
        Terminal::Queued q;
        // A file of two and a half blocks is queued with markers 0, 1, 1 and then 2. An empty or
        // unknown file gives the end block alone.
        q.fileBlock = off == 0 ? 0 : 1;
        q.data.push_back(static_cast<uint8_t>(q.fileBlock));
        const size_t end = std::min(file.size(), off + kFileBlockSize);
        q.data.insert(q.data.end(), file.begin() + static_cast<long>(off),
                      file.begin() + static_cast<long>(end));
        t.queue.push_back(std::move(q));
    }
    Terminal::Queued last;
    last.fileBlock = 2;
    last.data.push_back(2);
    t.queue.push_back(std::move(last));
    t.state.servingFile = number;
}

}  // namespace dirir::sim
