// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// A simulated radio base station, with the radio terminals and repeaters
// behind it, on the far end of a pseudo-terminal or a loopback TCP connection.
//
// It behaves as the real station does towards the host:
//   - it runs at one line rate and only understands bytes sent at that rate
//     (on a pty it reads the rate the host gave the device; bytes arriving at
//     another rate are thrown away, and what it sends then arrives garbled);
//   - ESC "DM" CR (in any mode) puts it in command mode; there it answers the
//     plain-text lines "CP <key>=<value>" / "CP <key> <value>" with "CP" CR and
//     ESC "OM" CR with "OM" CR, after which it switches to the announced
//     HostRate and speaks frames;
//   - in framed mode every data frame is acknowledged ("A", or "N" for a bad
//     CRC), each command gets its reply in a data frame of its own, its own
//     frames are resent until acknowledged, and the terminals' messages and
//     events arrive as "RM", "MT", "ETM", "PR", "ETP" and "EV" texts.
//
// Frames (both directions):   M D ss llll <data> cccc   data
//                             M A ss cccc               acknowledgement
//                             M N ss cccc               negative acknowledgement
// ss, llll, cccc are hex digits; the CRC-16/XMODEM covers the type letter, the
// sequence byte, the length low byte then high byte, and the data.
//
// Every public member is thread-safe. The station runs on a thread of its own
// between Start() and Stop() (or destruction).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dirir::sim {

class PtyPair;
class TcpListener;

enum class BaseStationMode {
    Framed,   // online: frames and acknowledgements (the mode after ESC "OM")
    Command,  // plain-text lines (after ESC "DM")
};

// Bytes from the host as they arrived, with the host side's rate at the
// time; consecutive bytes at one rate form one chunk.
struct LineChunk {
    int rate = 0;
    std::string bytes;
};

// What happened on the line so far (see ResetLog).
struct BaseStationCounters {
    uint64_t bytesIn = 0;        // bytes read at the station's own rate
    uint64_t bytesGarbled = 0;   // bytes read while the line ran at another rate
    uint64_t dialogueLines = 0;  // plain-text lines taken in command mode
    uint64_t framesIn = 0;       // data frames from the host with a good CRC, repeats included
    uint64_t repeatsIn = 0;      // of those, repeats acknowledged but not carried out again
    uint64_t badCrcIn = 0;       // data frames with a bad CRC (answered "N")
    uint64_t brokenIn = 0;       // frames dropped silently (bad digit, too long, pause)
    uint64_t acksIn = 0;         // "A" for the station's frame on the air
    uint64_t naksIn = 0;         // "N" for the station's frame on the air
    uint64_t strayAcksIn = 0;    // acknowledgements with another sequence or a bad CRC
    uint64_t acksOut = 0;        // "A" frames written
    uint64_t naksOut = 0;        // "N" frames written
    uint64_t framesOut = 0;      // data frame transmissions written, resends included
    uint64_t resendsOut = 0;     // of those, resends
    uint64_t framesGivenUp = 0;  // own frames dropped after their last attempt
    uint64_t faultsApplied = 0;  // injected faults that took effect
    uint64_t textsDropped = 0;   // own texts refused: 1024 already waiting
};

// One simulated radio terminal.
struct SimTerminal {
    bool reachable = true;    // false: messages end in "ETM", pings in "ETP"
    bool echo = false;        // answers each message with an "RM" carrying the same bytes
    int signal = 60;          // reported by "PR" and in the terminal information
    int deliveryDelayMs = 0;  // from the "TM"/"TP" reply to "MT"/"ETM"/"PR"/"ETP"
};

class BaseStation {
  public:
    // rate: the line rate the station runs at before any dialogue.
    explicit BaseStation(int rate = 9600);
    ~BaseStation();  // stops the thread
    BaseStation(const BaseStation&) = delete;
    BaseStation& operator=(const BaseStation&) = delete;

    // ---- transport ----------------------------------------------------------

    // Serves the master side of pty (which must outlive Stop); the line's
    // rate is read from the pair's slave. False when already running or the
    // pair is not usable.
    bool Start(PtyPair& pty);
    // Accepts connections on listener (which must outlive Stop), one at a
    // time; after a hang-up it waits for the next one. Over TCP every byte
    // counts as sent at the station's rate unless SetTcpLineRate says else.
    bool Start(TcpListener& listener);
    void Stop();
    bool Running() const;
    // TCP only: the rate the host side is taken to use; 0 (default) follows
    // the station, so nothing is ever garbled.
    void SetTcpLineRate(int rate);
    bool Connected() const;  // a pty is always connected while running
    // The rate the host side runs at now: the pty slave's, or over TCP the
    // value of SetTcpLineRate (0: unknown, taken as the station's).
    int LineRate() const;

    // ---- state --------------------------------------------------------------

    int Rate() const;  // the station's current line rate
    // Moves the station to another rate at once (as if it were reconfigured).
    void SetRate(int rate);
    BaseStationMode Mode() const;
    void SetMode(BaseStationMode mode);  // framed mode restarts both sequences
    // The version text answered to "RV" (after "RV " in the reply).
    void SetVersion(const std::string& text);
    std::string Version() const;

    // Configuration items by key number 1..17 as the host numbers them
    // (NetId=1 ... DebugFlags=17) and 18 for the read-only Switches.
    // Unknown numbers read 0 and are not stored.
    uint32_t Param(int key) const;
    void SetParam(int key, uint32_t value);
    // The items of the "VP" reply, in order: a key name in the letter case
    // to write ("netid") gives that key's value; an entry with "=" is written
    // as it stands ("Foo=3"). Empty (default): every key in number order.
    void SetConfigReplyItems(const std::vector<std::string>& items);
    // Radio settings: radio 0 or 1, parameter 1..8, values 0..255.
    int RadioParam(int radio, int param) const;
    void SetRadioParam(int radio, int param, int value);

    // ---- terminals and repeaters ---------------------------------------------

    // Terminal numbers 1..255 (terminal 0 is the station itself).
    void AddTerminal(int number, const SimTerminal& terminal = {});
    void RemoveTerminal(int number);
    // Messages carried to a terminal so far, decoded, oldest first (the
    // first 65536; the logs below keep their first 262144 entries).
    std::vector<std::string> TerminalReceived(int number) const;
    // Terminal information (the "RTS" reply): ten values and the flag bits;
    // the station counts values 1..4 itself (messages to it, messages from
    // it, pings, failures) and reports the signal as value 5; "ITS" clears.
    void SetTerminalInfo(int number, const std::array<int32_t, 10>& values, uint32_t bits);
    // Repeater information (the "RRS" reply) for repeaters 0..31; "IRS" clears.
    void SetRepeaterInfo(int number, const std::array<int32_t, 7>& values, int last);

    // ---- texts of the radio network ------------------------------------------

    // Terminal `number` sends `data` to the host: an "RM" text. These three
    // return false when the text would not fit a frame (540 bytes) or 1024
    // texts are already waiting.
    bool TerminalSends(int number, const std::string& data);
    // An "EV" text: event number and terminal.
    bool RaiseEvent(int event, int terminal);
    // Queues any text as a data frame of its own (at most 540 bytes).
    bool SendText(const std::string& text);

    // ---- faults ----------------------------------------------------------------

    void DropFramesOut(int count);     // the next data-frame transmissions are lost
    void CorruptFramesOut(int count);  // ... go out with a damaged CRC
    void DropAcksOut(int count);       // the next acknowledgements ("A" or "N") are lost
    void CorruptAcksOut(int count);    // ... go out with a damaged CRC
    void LoseFramesIn(int count);      // the next complete data frames from the host go unheard
    void LoseAcksIn(int count);        // the next acknowledgements from the host go unheard
    void NakFramesIn(int count);       // the next good data frames are answered "N"
    void SetFrameDelay(int ms);        // each data frame waits this long before it goes out
    void SetAckDelay(int ms);          // each acknowledgement waits this long
    void SetReplyDelay(int ms);        // each command's reply is queued this long after it
    void SetSilent(bool silent);       // hears everything, writes nothing at all
    void SetMuteReplies(bool mute);    // acknowledges frames but answers no command
    void SetStrayBytes(int count);     // stray bytes written before each plain-text answer
    // Answers commands that begin with `prefix` with `text` instead (an empty
    // text: no reply at all). Cleared by ClearReplyOverrides.
    void OverrideReply(const std::string& prefix, const std::string& text);
    void ClearReplyOverrides();
    // Own frames: sent at most `attempts` times, `ackTimeoutMs` apart
    // (defaults 3 and 1000).
    void SetTransmitPolicy(int attempts, int ackTimeoutMs);

    // ---- what the station saw -------------------------------------------------

    BaseStationCounters Counters() const;
    // Command texts carried out in framed mode, exactly as received (CR
    // included where the host sent one), oldest first; repeats not included.
    std::vector<std::string> CommandsReceived() const;
    // Plain-text lines taken in command mode, without ESC and CR.
    std::vector<std::string> DialogueReceived() const;
    // Texts the station queued as data frames, oldest first (each once).
    std::vector<std::string> TextsSent() const;
    // Every byte from the host, at whatever rate (the first 1 MiB kept).
    std::vector<LineChunk> LineLog() const;
    // Own data frames waiting, the one on the air included.
    int FramesQueued() const;
    // Empties the four logs above and zeroes the counters.
    void ResetLog();
    // Polls condition (called without the station's lock) every few ms
    // until it holds or timeoutMs passes; true when it held.
    bool WaitFor(const std::function<bool()>& condition, int timeoutMs) const;

  private:
    struct Impl;
    void Run();
    std::unique_ptr<Impl> impl_;
};

}  // namespace dirir::sim
