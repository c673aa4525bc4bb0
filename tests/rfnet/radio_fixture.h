// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Driving radio link records directly on the fake line: frames as the base
// station sends them, and a responder that answers the link's writes (a few
// scripted lines, not a base station).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "DIRir32.h"
#include "fake_line.h"
#include "rfnet/frames.h"
#include "rfnet/rfnet_state.h"

namespace dirir::test {

// Frames as the base station would send them.
inline std::string DataFrame(uint8_t seq, const std::string& text) {
    std::vector<uint8_t> frame(text.size() + 12);
    std::size_t n = BuildDataFrame(frame.data(), seq, reinterpret_cast<const uint8_t*>(text.data()),
                                   static_cast<uint16_t>(text.size()));
    return std::string(frame.begin(), frame.begin() + long(n));
}
inline std::string AckFrame(uint8_t type, uint8_t seq) {
    uint8_t frame[8];
    BuildAckFrame(frame, type, seq);
    return std::string(reinterpret_cast<char*>(frame), 8);
}

// Answers the plain-text dialogue at one rate, and framed commands from a
// table (the version query unless told not to). A few scripted lines.
struct ScriptedAnswers {
    int32_t rate = 19200;
    std::string stray;  // sent before each plain-text answer
    bool answerVersion = true;
    std::map<std::string, std::string> replies;
    uint8_t peerSeq = 0;

    void operator()(FakeLine& port, const std::string& written) {
        if (written.size() >= 12 && written.compare(0, 2, "MD") == 0) {
            std::string text = written.substr(8, written.size() - 12);
            int seq = std::stoi(written.substr(2, 2), nullptr, 16);
            port.FeedText(AckFrame('A', static_cast<uint8_t>(seq)));
            std::string reply = text == "RV\r" && answerVersion ? "RV scripted 1.0" : replies[text];
            if (!reply.empty()) port.FeedText(DataFrame(++peerSeq, reply));
            return;
        }
        if (port.Rate() != rate) return;
        if (written ==
            "\x1B"
            "DM\r")
            port.FeedText(stray + "DM\r");
        if (written.compare(0, 3, "CP ") == 0) port.FeedText(stray + "CP\r");
        if (written ==
            "\x1B"
            "OM\r")
            port.FeedText(stray + "OM\r");
    }
};

// A record on a fake port, not entered in the link table.
struct LinkOnFakePort {
    explicit LinkOnFakePort(int32_t limit = 3, uint32_t sendSize = 2048,
                            uint32_t receiveSize = 2048)
        : link(CreateLinkRecord(0, 19200, sendSize, receiveSize, limit, &port)) {}
    ~LinkOnFakePort() { DestroyLinkRecord(link); }
    LinkOnFakePort(const LinkOnFakePort&) = delete;
    LinkOnFakePort& operator=(const LinkOnFakePort&) = delete;

    void Receive(const std::string& bytes) {
        for (char c : bytes) ReceiveByte(*link, static_cast<uint8_t>(c));
    }
    int32_t Queue(int32_t kind, const std::string& text) {
        return QueueCommand(*link, kind, reinterpret_cast<const uint8_t*>(text.data()),
                            uint32_t(text.size()));
    }
    // n radio cycles of elapsed time, the worker passing once after each.
    void Cycles(int n) {
        for (int i = 0; i < n; ++i) {
            port.Advance(kRadioCycleMs);
            RadioPass(*link, nullptr);
        }
    }

    FakeLine port{FakeLine::Clock::kManual};  // the test moves the clock
    RFnetState* link;
};

}  // namespace dirir::test

namespace dirir::test {

// A record on a fake port entered in the link table, so the exports find it
// (no worker: the test runs the cycles).
struct TableLink : LinkOnFakePort {
    explicit TableLink(int32_t slot = 200, int32_t limit = 3, uint32_t sendSize = 2048,
                       uint32_t receiveSize = 2048)
        : LinkOnFakePort(limit, sendSize, receiveSize), slot(slot) {
        link->port = slot;
        claimed = ClaimSlot(slot, link);
    }
    ~TableLink() {
        if (claimed) EmptySlot(slot);
    }
    // Acknowledges the frame on the air and lets the base station answer.
    void Answer(const std::string& reply) {
        Receive(AckFrame('A', link->transmitSeq));
        Cycles(1);
        Receive(DataFrame(++peerSeq == 0 ? ++peerSeq : peerSeq, reply));
    }
    int32_t slot;
    bool claimed = false;
    uint8_t peerSeq = 0;
};

}  // namespace dirir::test
