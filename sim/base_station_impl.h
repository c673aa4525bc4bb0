// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Inside the simulated base station: shared by base_station.cpp (line,
// frames, thread, accessors) and base_station_replies.cpp (what it answers).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base_station.h"
#include "base_station_frame.h"

namespace dirir::sim {

// Key numbers as the host numbers them; 18 is the read-only Switches.
constexpr int kParamCount = 18;
constexpr int kSwitches = 18;
const char* ParamName(int key);  // "NetId" ... "Switches"; nullptr outside 1..18
bool ParamIsBinary(int key);     // Repeat, DebugFlags, Switches

struct BaseStation::Impl {
    static int64_t NowMs();

    // Everything below is guarded by mutex, except the transport fields.
    mutable std::mutex mutex;

    // ---- the station and its network ----
    int rate = 9600;
    BaseStationMode mode = BaseStationMode::Framed;
    std::string version = "DIRbase SIM 1.00";
    std::array<uint32_t, kParamCount + 1> params{};
    std::vector<std::string> vpItems;
    std::array<std::array<int, 9>, 2> radio{};  // [radio][1..8]
    struct Terminal {
        SimTerminal sim;
        std::vector<std::string> received;
        uint8_t nextInfo = 1;
    };
    std::map<int, Terminal> terminals;
    struct TermInfo {
        std::array<int32_t, 10> values{};
        uint32_t bits = 0;
    };
    std::array<TermInfo, 256> termInfo{};
    struct RepInfo {
        std::array<int32_t, 7> values{};
        int last = 0;
    };
    std::array<RepInfo, 32> repInfo{};
    uint8_t nextRef = 1;

    // ---- faults ----
    int dropFramesOut = 0, corruptFramesOut = 0, dropAcksOut = 0, corruptAcksOut = 0;
    int loseFramesIn = 0, nakFramesIn = 0, loseAcksIn = 0;
    int frameDelayMs = 0, ackDelayMs = 0, replyDelayMs = 0;
    bool silent = false, muteReplies = false;
    int strayBytes = 0;
    std::vector<std::pair<std::string, std::string>> overrides;
    int attempts = 3, ackTimeoutMs = 1000;

    // ---- logs ----
    BaseStationCounters counters;
    std::vector<std::string> commands, dialogue, textsSent;
    std::vector<LineChunk> lineLog;
    std::size_t lineLogBytes = 0;
    void LogLine(const char* bytes, std::size_t count, int lineRate);

    // ---- line engine ----
    bs::FrameReader reader;
    int64_t lastByteMs = 0;
    bool escLine = false;  // an ESC line under way in framed mode
    std::string line;      // plain-text line under way
    bool lineTooLong = false;
    uint8_t lastSeqIn = 0;
    bool haveLastIn = false;
    std::string lastDataIn;
    std::deque<std::string> txQueue;  // own texts; the front one is on the air
    uint8_t txSeq = 0;
    bool onAir = false;
    int sends = 0;
    int64_t ackDeadline = 0;
    struct Timed {
        int64_t due;
        std::function<void(int64_t now)> run;
    };
    std::vector<Timed> timed;  // in due order
    struct Out {
        int64_t due;
        std::string bytes;
        int newRate = 0;  // non-zero: switch the station to this rate here
    };
    std::deque<Out> out;  // in due order

    // ---- transport (not under mutex) ----
    PtyPair* pty = nullptr;
    TcpListener* listener = nullptr;
    std::atomic<int> tcpLineRate{0};
    std::atomic<int> conn{-1};
    std::atomic<bool> stop{false};
    std::atomic<bool> running{false};
    std::thread thread;

    Impl(int startRate);

    // Engine, mutex held.
    void Feed(uint8_t byte, bool rateMatches, int64_t now);
    void Tick(int64_t now);
    void OnFrame(const bs::ReceivedFrame& frame, int64_t now);
    void PlainByte(uint8_t byte, int64_t now);
    void PlainLine(const std::string& text, int64_t now);
    void QueueOut(std::string bytes, int64_t due);
    void QueuePlain(const std::string& answer, int64_t now);
    void QueueAck(char type, uint8_t sequence, int64_t now);
    bool QueueText(const std::string& text, int64_t now);  // false: queue full
    void At(int64_t due, std::function<void(int64_t)> run);
    void SendHead(int64_t now);
    void Conclude(bool acknowledged, int64_t now);
    void EnterFramed();
    void EnterCommand();
    void HandleCommand(const std::string& text, int64_t now);

    // Replies (base_station_replies.cpp), mutex held. Reply returns the reply
    // text ("ERR" when the command is not understood) and adds what happens
    // later in the radio network to `later` (delays counted from the reply).
    struct Later {
        int delayMs;
        std::function<void(int64_t now)> run;
    };
    std::string Reply(const std::string& command, std::vector<Later>& later);
    bool SetItem(const std::string& item);  // "Key=value" or "Key value"
    std::string ConfigText() const;
    std::string RmText(int number, const std::string& data);
};

}  // namespace dirir::sim
