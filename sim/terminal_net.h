// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// A simulated terminal network: up to 32 terminals (addresses 1..count) on one
// line, the far end of a network master. It reads the master's frames from a
// byte stream (the master side of a pty pair, a TCP connection accepted on
// 127.0.0.1, or any descriptor handed in) on a thread of its own and answers as
// the terminals would.
//
// Line protocol, as the terminals see it (CRC-16/ARC, low byte first):
//
//   master frame   01 addr kind seq lenLo lenHi hcrcLo hcrcHi [data.. dcrcLo dcrcHi]
//                  kind 0 status request, 1 poll, 2 message, 5 attention
//   answer frame   01 addr kind seq lenLo lenHi hcrcLo hcrcHi ...
//                  kind 3 (poll value): v0 v1 crcLo crcHi   (length field 0)
//                  kind 4 (data, acknowledged by the master with 06)
//                  other kinds: data stored by the master, no acknowledgement
//   acknowledge    06   (terminal -> master for kinds 2 and 5;
//                        master -> terminal for a kind-4 answer with data)
//
// What a terminal does:
//   status request  answers with its status answer (default: kind 0, no data)
//   poll            answers with the head of its send queue: a kind-4 item goes
//                   out with the terminal's sequence number (1..255, then 1) and
//                   is sent again with the same number on every poll until the
//                   master's 06 arrives; other kinds go out once. With an empty
//                   queue it answers with its poll value (kind 3), or as
//                   EmptyPollAnswer says.
//   message         good data CRC: acknowledged with 06 and recorded; text is
//                   split into commands (CR-separated, ':' within a line) and
//                   obeyed. A repeat (same non-zero sequence and same data as
//                   the last accepted message) is acknowledged, not recorded.
//   attention       acknowledged; the terminal goes into remote mode.
//
// Files (each terminal keeps numbered data files and one program, the program
// being file number 0):
//   "RXFILE n" / "RXPROG"  the next block messages (first byte 0, 1 or 2) are
//                          stored: 0 starts the file afresh, 1 appends, 2 ends
//                          and keeps it. Blocks are stored whole (with filler).
//   "TXFILE n" / "TXPROG"  the file is queued as kind-4 poll answers: marker 0
//                          with the first 128 bytes, marker 1 with each further
//                          block (the last one short), then the end block 2.
//                          A missing file is served as an empty one (end block).
//   "CLOSE n"              ends a reception or transmission of file n.
//   "KILL n"               deletes file n.
//   "CLD", "DISP \"t\""    clear the display, show t (recorded).
//   "CLOCK \"dd/mm/yy\",\"hh:mm:ss\""   sets the terminal's clock (recorded).
//   "REMOTE \"OFF\""       leaves remote mode; "RUN" is recorded.
//
// Every accessor is thread-safe and may be called while the line runs.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace dirir::sim {

using Bytes = std::vector<uint8_t>;

// CRC-16/ARC (reflected 0x8005, initial value 0): 0xBB3D for "123456789".
uint16_t TermCrc16(const uint8_t* data, size_t length, uint16_t crc = 0);

constexpr int kMaxTerminals = 32;
constexpr size_t kFileBlockSize = 128;

enum class EmptyPollAnswer {
    kPollValue,  // kind 3 with the terminal's poll value (default)
    kNothing,    // no answer at all (a network where empty polls stay unanswered)
    kEmptyData,  // a kind-4 answer with length 0
};

// Faults a terminal can be told to show. Counts say how many of the coming
// answers (or acknowledgements) are affected; -1 means every one, 0 none.
struct TerminalFaults {
    bool silent = false;       // answers and acknowledges nothing
    int lateMs = 0;            // waits this long before each answer or acknowledgement
    int corruptHeaderCrc = 0;  // answers sent with a wrong header CRC
    int corruptDataCrc = 0;    // answers sent with a wrong data (or poll value) CRC
    int dropAcks = 0;          // messages/attentions taken but not acknowledged
    int noiseBefore = 0;       // noise bytes before each answer or acknowledgement
    int noiseAfter = 0;        // ... and after it; both alone where none is given
    int truncateAnswer = 0;    // answers cut off after the header (the rest never sent)
    bool echo = false;         // every byte of a frame to this terminal is echoed back
    int ignoreAcks = 0;        // master's 06 for a kind-4 answer treated as lost (answer repeated)
};

// One command a terminal obeyed, e.g. {"CLOSE", {"5"}, "CLOSE 5"}.
struct TerminalCommand {
    std::string verb;               // upper-case word: "REMOTE", "CLOCK", "DISP", ...
    std::vector<std::string> args;  // comma- or blank-separated, double quotes removed
    std::string text;               // the command as received, leading blanks removed
};

struct TerminalCounters {
    uint32_t statusRequests = 0;    // good status-request frames
    uint32_t polls = 0;             // good poll frames
    uint32_t messages = 0;          // good message frames (repeats included)
    uint32_t repeatedMessages = 0;  // messages recognised as repeats (acknowledged only)
    uint32_t attentions = 0;        // good attention frames
    uint32_t acksSent = 0;          // 06 bytes sent
    uint32_t answersSent = 0;       // answer frames sent (any kind, repeats included)
    uint32_t dataAnswers = 0;       // kind-4 answers with data sent the first time
    uint32_t repeatedAnswers = 0;   // kind-4 answers sent again for want of an acknowledgement
    uint32_t pollValueAnswers = 0;  // kind-3 answers sent
    uint32_t acksReceived = 0;      // master's 06 taken for a kind-4 answer
    uint32_t dataCrcErrors = 0;     // frames to this terminal dropped for a bad data CRC
    uint32_t blocksStored = 0;      // file blocks taken (markers 0 and 1)
    uint32_t blocksServed = 0;      // file blocks acknowledged by the master (markers 0, 1, 2)
};

struct LineCounters {
    uint64_t bytesIn = 0;
    uint64_t bytesOut = 0;
    uint32_t frames = 0;           // master frames with a good header, any address
    uint32_t headerCrcErrors = 0;  // headers dropped for a bad CRC
    uint32_t ignoredBytes = 0;     // bytes outside frames that were not a 06
    uint32_t strayAcks = 0;        // 06 bytes when no kind-4 answer awaited one
    uint32_t brokenFrames = 0;     // frames abandoned after a gap in the middle
    uint32_t otherAddress = 0;     // frames for addresses that are not simulated
    uint32_t connections = 0;      // TCP connections accepted
};

// One master frame with a good header, in the order they came (any address;
// data CRC not yet checked).
struct LineFrame {
    uint8_t address = 0;
    uint8_t kind = 0;
    uint8_t sequence = 0;
    uint16_t length = 0;
};

struct TerminalRecords {
    std::vector<Bytes> messages;
    std::vector<TerminalCommand> commands;
};

// What a terminal is showing and doing, beside its records.
struct TerminalState {
    bool remote = false;       // an attention came, REMOTE "OFF" not yet
    std::string display;       // text of the last DISP, empty after CLD
    std::string clock;         // "dd/mm/yy hh:mm:ss" from the last CLOCK
    uint32_t runs = 0;         // RUN commands
    int receivingFile = -1;    // file number being received (0 program), -1 none
    int servingFile = -1;      // file number being served, -1 none
    uint8_t nextSequence = 1;  // sequence of the next new kind-4 answer
    uint8_t lastMessageSequence = 0;
    size_t queued = 0;  // answers waiting in the send queue
};

// The terminals' behaviour, fed bytes from the master and handing back what
// goes on the line. No clock, no descriptor: tests can drive it directly.
// Not thread-safe by itself; TerminalNetwork guards it.
class TerminalLine {
  public:
    // One stretch of output: send `bytes` after waiting `delayMs`.
    struct Output {
        int delayMs = 0;
        Bytes bytes;
    };

    explicit TerminalLine(int count = kMaxTerminals);

    // Feeds received bytes; what the terminals answer is appended to out.
    void Feed(const uint8_t* data, size_t length, std::vector<Output>& out);
    // The line has been quiet long enough: a frame cut off in the middle is dropped.
    void Gap();

    int Count() const { return count_; }
    bool Simulated(int address) const { return address >= 1 && address <= count_; }

    struct Terminal;
    Terminal* Find(int address);
    const Terminal* Find(int address) const;
    LineCounters& Line() { return line_; }
    const LineCounters& Line() const { return line_; }
    std::deque<LineFrame>& FrameLog() { return frameLog_; }
    // Bumped on every change a test may wait for.
    uint64_t Generation() const { return generation_; }

  private:
    enum class Rx { kIdle, kHeader, kData };
    void OnHeader(std::vector<Output>& out);
    void OnFrame(std::vector<Output>& out);
    void OnAck();
    void Answer(Terminal& t, uint8_t kind, uint8_t seq, const Bytes& data, bool pollValue,
                std::vector<Output>& out);
    void SendAck(Terminal& t, std::vector<Output>& out);
    void NoiseOnly(Terminal& t, std::vector<Output>& out);
    void OnMessage(Terminal& t, uint8_t seq, const Bytes& data, std::vector<Output>& out);
    void Obey(Terminal& t, const Bytes& text);
    void ObeyOne(Terminal& t, const std::string& command);
    void StoreBlock(Terminal& t, const Bytes& block);
    void ServeFile(Terminal& t, int number);
    void StopServing(Terminal& t);
    bool Take(int& count);

    int count_;
    std::vector<std::unique_ptr<Terminal>> terminals_;
    LineCounters line_;
    std::deque<LineFrame> frameLog_;
    uint64_t generation_ = 0;

    Rx rx_ = Rx::kIdle;
    uint8_t header_[8] = {};
    size_t headerLen_ = 0;
    Bytes data_;
    size_t dataNeed_ = 0;  // data bytes plus the two CRC bytes
    int awaitingAck_ = 0;  // terminal whose kind-4 answer awaits the master's 06, 0 none
};

// The line on its own thread, over a pty, a TCP connection or a descriptor.
class TerminalNetwork {
  public:
    explicit TerminalNetwork(int count = kMaxTerminals);
    ~TerminalNetwork();  // stops the thread
    TerminalNetwork(const TerminalNetwork&) = delete;
    TerminalNetwork& operator=(const TerminalNetwork&) = delete;

    // Start one of three ways; false when the line could not be set up or it
    // already runs. The pty's slave path is what the master opens.
    bool StartPty();
    // Listens on 127.0.0.1:port (0 picks one, see TcpPort) and serves one
    // connection at a time, accepting the next when it closes.
    bool StartTcp(uint16_t port = 0);
    // Runs on a descriptor the caller owns and keeps open until Stop.
    bool StartFd(int fd);
    void Stop();
    bool Running() const;

    std::string SlavePath() const;  // pty mode, else empty
    uint16_t TcpPort() const;       // TCP mode, else 0
    int Count() const { return count_; }

    // A partial frame is dropped after this much quiet (default 200 ms).
    void SetFrameGapMs(int ms);

    // --- Telling terminals what to do (address 1..count; others are ignored) ---
    void SetFaults(int address, const TerminalFaults& faults);
    TerminalFaults Faults(int address) const;
    // Queues an answer for the next polls: kind 4 (sequenced, re-sent until
    // acknowledged) or any other kind (sent once). Data up to 1014 bytes.
    bool QueueAnswer(int address, const Bytes& data, uint8_t kind = 4);
    void ClearQueue(int address);
    void SetPollValue(int address, uint16_t value);
    void SetEmptyPollAnswer(int address, EmptyPollAnswer mode);
    void SetStatusAnswer(int address, uint8_t kind, const Bytes& data);
    void SetNextSequence(int address, uint8_t sequence);

    // --- Files: number 0 is the program ---
    void SetFile(int address, int number, const Bytes& contents);
    void SetProgram(int address, const Bytes& contents) { SetFile(address, 0, contents); }
    std::optional<Bytes> File(int address, int number) const;
    std::optional<Bytes> Program(int address) const { return File(address, 0); }
    std::vector<int> FileNumbers(int address) const;  // includes 0 when a program is kept
    // Blocks of the reception in progress (nothing once the end block came).
    Bytes ReceivedSoFar(int address) const;
    void RemoveFile(int address, int number);

    // --- What the terminals received ---
    std::vector<Bytes> Messages(int address) const;  // accepted messages, repeats left out
    std::vector<TerminalCommand> Commands(int address) const;
    TerminalState State(int address) const;
    TerminalCounters Counters(int address) const;
    LineCounters Line() const;
    // The last master frames (up to 10000, oldest first), e.g. to see the
    // order of polls; TakeFrameLog also forgets them.
    std::vector<LineFrame> FrameLog() const;
    std::vector<LineFrame> TakeFrameLog();
    // Hands over the messages and commands recorded so far and forgets them
    // (counters stay), so a long run does not pile them up.
    TerminalRecords TakeRecords(int address);
    // Forgets records and counters (files, queue and faults stay).
    void ClearRecords(int address);
    void ClearAllRecords();

    // Waits until pred() holds (checked under no lock, every 2 ms) or the time
    // runs out; the result of the last check.
    bool WaitUntil(const std::function<bool()>& pred, int timeoutMs) const;

  private:
    void Run();
    bool ServeDescriptor(int fd);
    bool Begin();
    template <typename F>
    auto With(F f) const;

    const int count_;
    mutable std::mutex mutex_;
    std::unique_ptr<TerminalLine> line_;
    struct Io;
    std::unique_ptr<Io> io_;
};

// The record of one terminal inside TerminalLine.
struct TerminalLine::Terminal {
    int address = 0;
    TerminalFaults faults;
    TerminalCounters counters;
    TerminalState state;
    EmptyPollAnswer emptyPoll = EmptyPollAnswer::kPollValue;
    uint16_t pollValue = 0;
    uint8_t statusKind = 0;
    Bytes statusData;

    struct Queued {
        uint8_t kind = 4;
        Bytes data;
        bool sent = false;   // went out at least once
        uint8_t seq = 0;     // sequence it went out with (kind 4)
        int fileBlock = -1;  // marker when this is a served file block
    };
    std::vector<Queued> queue;  // front is next

    std::map<int, Bytes> files;
    Bytes receiving;  // blocks of the file being received
    bool lastMessageValid = false;
    Bytes lastMessage;

    std::vector<Bytes> messages;
    std::vector<TerminalCommand> commands;
};

}  // namespace dirir::sim
