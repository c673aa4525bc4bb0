// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Simulated terminal networks on TCP 127.0.0.1 that the web tests steer line
// by line from their standard input, one command a line, one answer line each:
//   queue LINE ADDR HEX      the terminal sends these bytes on its next poll
//   messages LINE ADDR       "ok HEX HEX ..." the messages it received
//   counters LINE ADDR       "ok polls answers data_answers messages"
//   line LINE                "ok frames bytes_in other_address connections"
//   stop LINE / start LINE   the simulator goes away / comes back on its port
//   file LINE ADDR N HEX     preloads data file N of the terminal
// Lines are numbered from 0; the first answer is "ports P0 P1 ...".
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "terminal_net.h"

namespace {

using dirir::sim::Bytes;
using dirir::sim::TerminalNetwork;

bool FromHex(const std::string& hex, Bytes& bytes) {
    if (hex.size() % 2 != 0) return false;
    bytes.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        unsigned value = 0;
        if (std::sscanf(hex.c_str() + i, "%2x", &value) != 1) return false;
        bytes.push_back(static_cast<uint8_t>(value));
    }
    return true;
}

std::string ToHex(const Bytes& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : bytes) hex += {digits[b >> 4], digits[b & 15]};
    return hex.empty() ? "-" : hex;
}

struct Line {
    std::unique_ptr<TerminalNetwork> net;
    uint16_t port = 0;
};

std::string Obey(std::vector<Line>& lines, const std::string& command, int count) {
    std::istringstream in(command);
    std::string verb, hex;
    size_t index = 0;
    int address = 0, number = 0;
    in >> verb >> index;
    if (!in || index >= lines.size())
        return "error: wants a verb and a line 0.." + std::to_string(lines.size() - 1);
    TerminalNetwork& net = *lines[index].net;
    if (verb == "stop") {
        net.Stop();
        return "ok";
    }
    if (verb == "start")
        return net.StartTcp(lines[index].port) ? "ok" : "error: cannot listen again";
    if (verb == "line") {
        const auto l = net.Line();
        return "ok " + std::to_string(l.frames) + " " + std::to_string(l.bytesIn) + " " +
               std::to_string(l.otherAddress) + " " + std::to_string(l.connections);
    }
    in >> address;
    if (!in || address < 1 || address > count) return "error: wants a terminal address";
    Bytes bytes;
    if (verb == "queue") {
        in >> hex;
        return FromHex(hex, bytes) && net.QueueAnswer(address, bytes) ? "ok" : "error: bad data";
    }
    if (verb == "file") {
        in >> number >> hex;
        if (!in || !FromHex(hex, bytes)) return "error: wants N HEX";
        net.SetFile(address, number, bytes);
        return "ok";
    }
    if (verb == "messages") {
        std::string answer = "ok";
        for (const Bytes& m : net.Messages(address)) answer += " " + ToHex(m);
        return answer;
    }
    if (verb == "counters") {
        const auto c = net.Counters(address);
        return "ok " + std::to_string(c.polls) + " " + std::to_string(c.answersSent) + " " +
               std::to_string(c.dataAnswers) + " " + std::to_string(c.messages);
    }
    return "error: unknown command " + verb;
}

}  // namespace

int main(int argc, char** argv) {
    const int line_count = argc > 1 ? std::atoi(argv[1]) : 1;
    const int count = argc > 2 ? std::atoi(argv[2]) : 4;
    if (line_count < 1 || line_count > 64 || count < 1 || count > 32) {
        std::fprintf(stderr, "usage: web_sim LINES(1..64) TERMINALS(1..32)\n");
        return 2;
    }
    std::vector<Line> lines(static_cast<size_t>(line_count));
    std::string ports = "ports";
    for (Line& line : lines) {
        line.net = std::make_unique<TerminalNetwork>(count);
        if (!line.net->StartTcp(0)) {
            std::fprintf(stderr, "web_sim: cannot listen on 127.0.0.1\n");
            return 1;
        }
        line.port = line.net->TcpPort();
        ports += " " + std::to_string(line.port);
    }
    std::cout << ports << std::endl;
    std::string command;
    while (std::getline(std::cin, command) && command != "quit")
        std::cout << Obey(lines, command, count) << std::endl;
    for (Line& line : lines) line.net->Stop();
    return 0;
}
