// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "base_station.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "base_station_impl.h"
#include "pty_pair.h"
#include "tcp_listener.h"

namespace dirir::sim {
namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kCr = 0x0D;
constexpr int64_t kByteGapMs = 800;  // a frame or line pausing longer is dropped
constexpr std::size_t kMaxLine = 128;
constexpr char kStray = '~';
// Equals 262144. Once a log is full, Log() drops new entries, so the earliest ones are kept rather
// than the latest.
constexpr std::size_t kMaxLog = 1 << 18;  // entries kept per log
constexpr std::size_t kMaxQueued = 1024;  // own texts waiting

template <typename T>
void Log(std::vector<T>& log, const T& entry) {
    if (log.size() < kMaxLog) log.push_back(entry);
}

// Runs 0, 1, 2 ... 255, 1. Zero never comes round again, so it marks only the first text after
// EnterFramed().
uint8_t NextSequence(uint8_t s) {
    return s == 255 ? 1 : static_cast<uint8_t>(s + 1);
}

// What a byte sent at one rate looks like when read at another.
char Garble(char c) {
    // Keeps the low four bits and sets the high four: 'A' (0x41) becomes 0xF1 and CR (0x0D)
    // becomes 0xFD, so no line end survives.
    return static_cast<char>(0xF0 | (static_cast<uint8_t>(c) & 0x0F));
}

// Always changes the last character, since a '0' turns into '1' and anything else into '0'. The
// frame must not be empty.
void Damage(std::string& frame) {
    frame.back() = frame.back() == '0' ? '1' : '0';
}

}  // namespace

// Steady time, so changing the system clock moves no deadline. Every due time in the station is on
// this scale.
int64_t BaseStation::Impl::NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

BaseStation::Impl::Impl(int startRate) : rate(startRate) {
    // The index is the parameter key, and entry 0 is out of reach of Param() and SetParam(). Entry
    // 10 starts equal to the rate, so an OM changes nothing until that entry is altered.
    params = {0,  1, 3, 20, 50,   1, 0, 0,     0, 0, static_cast<uint32_t>(startRate),
              10, 3, 2, 30, 4800, 0, 0, 0b1010};
    for (auto& r : radio)
        for (int p = 1; p <= 8; ++p) r[p] = p * 10;
    radio[1][1] = 1;
}

// ---- the line ---------------------------------------------------------------

void BaseStation::Impl::Feed(uint8_t byte, bool rateMatches, int64_t now) {
    // Takes one received byte; Run() calls it with the mutex held. Command mode sends everything
    // to PlainByte(). Framed mode sends bytes to the frame reader, except for a line opened by
    // ESC, which goes to PlainByte() until its CR.
    if (!rateMatches) {
        // Noise to the station: it also breaks whatever was under way.
        ++counters.bytesGarbled;
        reader.Reset();
        escLine = false;
        line.clear();
        return;
    }
    ++counters.bytesIn;
    lastByteMs = now;
    if (mode == BaseStationMode::Command) {
        PlainByte(byte, now);
        return;
    }
    // Only an M directly after the ESC counts, and it then falls through to the frame reader. In
    // "DM" or "OM" the line already holds a letter, so the M stays text.
    if (escLine && line.empty() && byte == 'M') escLine = false;  // the ESC was noise
    if (escLine) {
        PlainByte(byte, now);
        return;
    }
    // ESC opens a plain line only between frames. While a frame is being collected it goes to the
    // reader like any other byte.
    if (reader.Idle() && byte == kEsc) {
        escLine = true;
        line.clear();
        lineTooLong = false;
        return;
    }
    switch (reader.Feed(byte)) {
        case bs::FrameReader::Result::Frame:
            OnFrame(reader.Last(), now);
            break;
        case bs::FrameReader::Result::Broken:
            ++counters.brokenIn;
            break;
        default:
            break;
    }
}

void BaseStation::Impl::PlainByte(uint8_t byte, int64_t now) {
    // The echo is queued before the byte is handled, so the echoed CR goes out ahead of the answer
    // it triggers.
    if (mode == BaseStationMode::Command && params[8] == 1 && byte != kEsc)
        QueueOut(std::string(1, static_cast<char>(byte)), now);  // HostEcho
    if (byte == kEsc) {
        line.clear();
        lineTooLong = false;
    } else if (byte == kCr) {
        // The line is taken and all line state cleared before PlainLine() runs, because that call
        // may switch the mode. An empty line ends here without an answer.
        std::string text;
        text.swap(line);
        bool tooLong = lineTooLong;
        lineTooLong = false;
        escLine = false;
        if (tooLong)
            QueuePlain("ERR", now);
        else if (!text.empty())
            PlainLine(text, now);
    } else if (byte != '\n') {
        // 128 characters fit. A 129th marks the line as too long, and the whole line is then
        // answered with ERR instead of being run cut short.
        if (line.size() < kMaxLine)
            line += static_cast<char>(byte);
        else
            lineTooLong = true;
    }
}

// Handles a complete plain line in either mode. DM, OM and CP work in both; anything else is
// answered only in command mode, though it is logged in both.
void BaseStation::Impl::PlainLine(const std::string& text, int64_t now) {
    ++counters.dialogueLines;
    Log(dialogue, text);
    std::string word = text.substr(0, text.find(' '));
    // The lambda takes unsigned char because toupper is undefined for negative values, which bytes
    // above 0x7F would give where char is signed.
    std::transform(word.begin(), word.end(), word.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (word == "DM") {
        EnterCommand();
        QueuePlain("DM", now);
    } else if (word == "OM") {
        QueuePlain("OM", now);
        EnterFramed();
        int hostRate = static_cast<int>(params[10]);
        if (hostRate > 0 && hostRate != rate) {
            // after the answer has gone out at the old rate
            auto at = std::upper_bound(out.begin(), out.end(), now,
                                       [](int64_t d, const Out& o) { return d < o.due; });
            // The entry has no bytes, only a new rate. It sorts behind the OM answer, which is due
            // at the same time, so with the station at 4800 and entry 10 at 9600, "OM" leaves at
            // 4800 and Run() then switches. When silent, the answer is missing but the switch
            // still happens.
            out.insert(at, Out{now, {}, hostRate});
        }
    } else if (word == "CP") {
        QueuePlain(SetItem(text.size() > 3 ? text.substr(3) : std::string()) ? "CP" : "ERR", now);
    } else if (mode == BaseStationMode::Command) {
        std::vector<Later> later;  // plain-text queries get plain-text answers
        // Follow-up actions that Reply() puts in the list are dropped here; only HandleCommand()
        // schedules them.
        QueuePlain(Reply(text, later), now);
    }
}

// Starts the numbering afresh in both directions. With haveLastIn false, the first frame from the
// host cannot be taken for a repeat. Queued texts are kept, and Tick() sends the first of them
// with sequence 0.
void BaseStation::Impl::EnterFramed() {
    mode = BaseStationMode::Framed;
    reader.Reset();
    escLine = false;
    line.clear();
    txSeq = 0;
    lastSeqIn = 0;
    haveLastIn = false;
    lastDataIn.clear();
    onAir = false;
    sends = 0;
}

void BaseStation::Impl::EnterCommand() {
    mode = BaseStationMode::Command;
    reader.Reset();
    escLine = false;
    line.clear();
    // The frame on the air is abandoned, not lost: it goes out again (with
    // sequence 0) once the station is back in framed mode.
    onAir = false;
    // Gives the abandoned text its full number of attempts again.
    sends = 0;
}

void BaseStation::Impl::LogLine(const char* bytes, std::size_t count, int lineRate) {
    constexpr std::size_t kLimit = 1 << 20;
    // Caps the log at 1048576 bytes in total. With 1048570 stored and 10 arriving, 6 are kept. The
    // inner min keeps the unsigned subtraction from wrapping.
    count = std::min(count, kLimit - std::min(kLimit, lineLogBytes));
    if (count == 0) return;
    // Bytes read in a row at the same line rate share one chunk; a new chunk starts only when the
    // rate changes.
    if (lineLog.empty() || lineLog.back().rate != lineRate) lineLog.push_back({lineRate, {}});
    lineLog.back().bytes.append(bytes, count);
    lineLogBytes += count;
}

// ---- output -------------------------------------------------------------------

void BaseStation::Impl::QueueOut(std::string bytes, int64_t due) {
    if (silent) return;
    // Keeps the queue sorted by due time, which Run() relies on when it takes entries from the
    // front. upper_bound puts an entry behind others with the same time, so equal times leave in
    // the order queued.
    auto at = std::upper_bound(out.begin(), out.end(), due,
                               [](int64_t d, const Out& o) { return d < o.due; });
    out.insert(at, Out{due, std::move(bytes), 0});
}

void BaseStation::Impl::QueuePlain(const std::string& answer, int64_t now) {
    QueueOut(std::string(static_cast<std::size_t>(std::max(strayBytes, 0)), kStray) + answer + "\r",
             now);
}

// Queues an acknowledgement ('A') or refusal. A dropped one returns before the corrupt check, so
// each call uses up one fault at most. A dropped answer is missing from acksOut and naksOut, while
// a corrupted one is counted there.
void BaseStation::Impl::QueueAck(char type, uint8_t sequence, int64_t now) {
    if (dropAcksOut > 0) {
        --dropAcksOut;
        ++counters.faultsApplied;
        return;
    }
    std::string frame = bs::AckFrame(type, sequence);
    if (corruptAcksOut > 0) {
        --corruptAcksOut;
        ++counters.faultsApplied;
        Damage(frame);
    }
    if (!silent) ++(type == 'A' ? counters.acksOut : counters.naksOut);
    QueueOut(std::move(frame), now + ackDelayMs);
}

// Schedules an action for Tick(), which runs it with the mutex held. The action must therefore
// call Impl methods, not the public ones that lock again.
void BaseStation::Impl::At(int64_t due, std::function<void(int64_t)> run) {
    auto at = std::upper_bound(timed.begin(), timed.end(), due,
                               [](int64_t d, const Timed& t) { return d < t.due; });
    timed.insert(at, Timed{due, std::move(run)});
}

bool BaseStation::Impl::QueueText(const std::string& text, int64_t now) {
    // The text on the air still counts towards the limit, because it stays at the front until
    // Conclude() removes it.
    if (txQueue.size() >= kMaxQueued) {
        ++counters.textsDropped;
        return false;
    }
    Log(textsSent, text);
    txQueue.push_back(text);
    // In command mode, or behind a frame still waiting for its acknowledgement, the text just
    // waits. Tick() or Conclude() sends it later.
    if (mode == BaseStationMode::Framed && !onAir) SendHead(now);
    return true;
}

// Sends or resends the front text. The text stays in the queue and txSeq stays the same, so a
// resend builds an identical frame.
void BaseStation::Impl::SendHead(int64_t now) {
    if (txQueue.empty()) return;
    std::string frame = bs::DataFrame(txSeq, txQueue.front());
    ++sends;
    onAir = true;
    // Counted from when the frame is due to leave: a delay of 100 and a timeout of 500 give 600 ms
    // from now. It is set before the drop check, so a dropped frame also times out and is resent.
    ackDeadline = now + frameDelayMs + ackTimeoutMs;
    if (!silent) {
        ++counters.framesOut;
        if (sends > 1) ++counters.resendsOut;
    }
    if (dropFramesOut > 0) {
        --dropFramesOut;
        ++counters.faultsApplied;
        return;
    }
    if (corruptFramesOut > 0) {
        --corruptFramesOut;
        ++counters.faultsApplied;
        Damage(frame);
    }
    QueueOut(std::move(frame), now + frameDelayMs);
}

// Ends the exchange for the front text, whether acknowledged or given up, and starts the next one
// at once.
void BaseStation::Impl::Conclude(bool acknowledged, int64_t now) {
    if (!txQueue.empty()) txQueue.pop_front();
    if (!acknowledged) ++counters.framesGivenUp;
    onAir = false;
    sends = 0;
    // Even a frame given up moves the number on: it may have arrived with
    // only its acknowledgement lost, and the host would take the next text
    // under the same number for a repeat.
    txSeq = NextSequence(txSeq);
    if (!txQueue.empty()) SendHead(now);
}

// ---- frames -------------------------------------------------------------------

void BaseStation::Impl::OnFrame(const bs::ReceivedFrame& frame, int64_t now) {
    if (frame.type == 'D') {
        // Faults and checks come in a fixed order: lost, bad CRC, refused, repeat. A frame to be
        // lost gets no answer at all, so the host sees only a timeout.
        if (loseFramesIn > 0) {
            --loseFramesIn;
            ++counters.faultsApplied;
            return;
        }
        if (!frame.crcOk) {
            ++counters.badCrcIn;
            QueueAck('N', frame.sequence, now);
            return;
        }
        if (nakFramesIn > 0) {
            --nakFramesIn;
            ++counters.faultsApplied;
            QueueAck('N', frame.sequence, now);
            return;
        }
        ++counters.framesIn;
        // A repeat is the same number and the same text: a host that gave a
        // frame up reuses its number for the next, different text.
        if (frame.sequence != 0 && haveLastIn && frame.sequence == lastSeqIn &&
            frame.data == lastDataIn) {
            // Acknowledged again but not run again, so a host that missed the first
            // acknowledgement does not trigger its command twice.
            ++counters.repeatsIn;
            QueueAck('A', frame.sequence, now);
            return;
        }
        lastSeqIn = frame.sequence;
        lastDataIn = frame.data;
        haveLastIn = true;
        // Queued before the command runs, so with equal delays the acknowledgement leaves before
        // the reply. A longer ackDelayMs can reverse that.
        QueueAck('A', frame.sequence, now);
        Log(commands, frame.data);
        HandleCommand(frame.data, now);
        return;
    }
    if (loseAcksIn > 0) {
        --loseAcksIn;
        ++counters.faultsApplied;
        return;
    }
    // Only an intact answer to the frame now on the air counts. A late one for an earlier number
    // is ignored and leaves the deadline running.
    if (!frame.crcOk || !onAir || frame.sequence != txSeq) {
        ++counters.strayAcksIn;
        return;
    }
    if (frame.type == 'A') {
        ++counters.acksIn;
        Conclude(true, now);
    } else {
        ++counters.naksIn;
        // With three attempts, the first two refusals each cause a resend at once and the third
        // gives the text up.
        if (sends < attempts)
            SendHead(now);
        else
            Conclude(false, now);
    }
}

void BaseStation::Impl::HandleCommand(const std::string& text, int64_t now) {
    // The frame has already been acknowledged and logged. Reply() is not called, so nothing it
    // would do or schedule happens.
    if (muteReplies) return;
    std::string reply;
    std::vector<Later> later;
    bool overridden = false;
    // The first matching prefix in the list wins, so an earlier "R" hides a later "RM". An empty
    // answer suppresses the reply, and an overridden command schedules no follow-ups.
    for (const auto& [prefix, answer] : overrides) {
        if (text.compare(0, prefix.size(), prefix) == 0) {
            reply = answer;
            overridden = true;
            break;
        }
    }
    if (!overridden) reply = Reply(text, later);
    int64_t replyAt = now + replyDelayMs;
    if (!reply.empty()) {
        if (replyDelayMs > 0)
            At(replyAt, [this, reply](int64_t t) { QueueText(reply, t); });
        else
            QueueText(reply, now);
    }
    // Counted from the reply, not the command: a reply delay of 100 and a delayMs of 50 run the
    // action 150 ms from now.
    for (Later& l : later) At(replyAt + l.delayMs, std::move(l.run));
}

// Does everything that depends on time: drops stalled input, runs due actions, then resends or
// sends. Run() calls it on each pass with the mutex held.
void BaseStation::Impl::Tick(int64_t now) {
    // A pause of exactly 800 ms is still accepted. Only a partial frame counts as broken; a
    // partial line is dropped without a count.
    if ((!reader.Idle() || escLine || (mode == BaseStationMode::Command && !line.empty())) &&
        now - lastByteMs > kByteGapMs) {
        if (!reader.Idle()) ++counters.brokenIn;
        reader.Reset();
        escLine = false;
        line.clear();
    }
    while (!timed.empty() && timed.front().due <= now) {
        // Moved out and erased before it runs, because the action may call At() and insert into
        // the same list.
        Timed t = std::move(timed.front());
        timed.erase(timed.begin());
        t.run(now);
    }
    if (mode != BaseStationMode::Framed) return;
    if (onAir && now >= ackDeadline) {
        if (sends < attempts)
            SendHead(now);
        else
            Conclude(false, now);
    }
    // Picks up texts that were queued in command mode, and the one abandoned by EnterCommand().
    if (!onAir && !txQueue.empty()) SendHead(now);
}

// ---- thread and transport -----------------------------------------------------

namespace {

// Writes everything, carrying on after partial writes. The wait count is not reset by progress, so
// one call waits at most 49 times 20 ms, just under a second.
bool WriteAll(int fd, const std::string& data, bool socket) {
    std::size_t done = 0;
    int waits = 0;
    while (done < data.size()) {
        // MSG_NOSIGNAL makes a closed connection return an error instead of raising SIGPIPE, which
        // would by default end the process.
        ssize_t n = socket ? send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL)
                           : write(fd, data.data() + done, data.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && ++waits < 50) {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 20);
            continue;
        }
        return false;  // the far side does not read: the rest is lost
    }
    return true;
}

}  // namespace

BaseStation::BaseStation(int rate) : impl_(std::make_unique<Impl>(rate)) {}

BaseStation::~BaseStation() {
    Stop();
}

// Only the pointer is stored, so the pty must stay alive until Stop() returns. The fields are set
// before the thread starts because Run() reads them at once.
bool BaseStation::Start(PtyPair& pty) {
    if (impl_->running || !pty.Ok()) return false;
    impl_->pty = &pty;
    impl_->listener = nullptr;
    impl_->stop = false;
    impl_->running = true;
    impl_->thread = std::thread([this] { Run(); });
    return true;
}

bool BaseStation::Start(TcpListener& listener) {
    if (impl_->running || !listener.Ok()) return false;
    impl_->pty = nullptr;
    impl_->listener = &listener;
    impl_->stop = false;
    impl_->running = true;
    impl_->thread = std::thread([this] { Run(); });
    return true;
}

void BaseStation::Stop() {
    impl_->stop = true;
    // The thread is joined before the connection is closed, as Run() may still be using the
    // descriptor. A second call finds nothing to join or close.
    if (impl_->thread.joinable()) impl_->thread.join();
    int c = impl_->conn.exchange(-1);
    if (c >= 0) close(c);
    impl_->running = false;
}

// The station's thread. Each pass accepts a connection if needed, reads and feeds bytes, runs
// Tick(), and writes what is due. The mutex is held only around state changes, never during a
// write.
void BaseStation::Run() {
    Impl& m = *impl_;
    char buffer[4096];
    std::vector<Impl::Out> due;
    while (!m.stop) {
        bool socket = m.listener != nullptr;
        int fd = socket ? m.conn.load() : m.pty->MasterFd();
        if (socket && fd < 0) {
            fd = m.listener->Accept(5);
            if (fd >= 0) {
                m.conn = fd;
                std::lock_guard<std::mutex> lock(m.mutex);
                // Only half-received input is forgotten. Mode, sequence numbers and queued texts
                // carry over to the new connection.
                m.reader.Reset();
                m.escLine = false;
                m.line.clear();
            }
        }
        if (fd >= 0) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 5) > 0) {
                ssize_t n =
                    socket ? recv(fd, buffer, sizeof buffer, 0) : read(fd, buffer, sizeof buffer);
                if (n > 0) {
                    int line = LineRate();
                    std::lock_guard<std::mutex> lock(m.mutex);
                    m.LogLine(buffer, static_cast<std::size_t>(n), line);
                    // A line rate of 0 matches any station rate.
                    bool matches = line == 0 || line == m.rate;
                    int64_t now = Impl::NowMs();
                    for (ssize_t i = 0; i < n; ++i)
                        m.Feed(static_cast<uint8_t>(buffer[i]), matches, now);
                } else if (socket && (n == 0 || (errno != EAGAIN && errno != EINTR))) {
                    // The far side closed or the connection failed. Clearing fd makes the output
                    // below skip this pass, and the next pass accepts again.
                    m.conn = -1;
                    close(fd);
                    fd = -1;
                } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                    poll(nullptr, 0, 5);  // no slave open: do not spin
                }
            }
        }
        {
            std::lock_guard<std::mutex> lock(m.mutex);
            int64_t now = Impl::NowMs();
            m.Tick(now);
            // Due entries are moved out under the lock and written after it is released, so a slow
            // reader cannot block the accessors.
            due.clear();
            while (!m.out.empty() && m.out.front().due <= now) {
                due.push_back(std::move(m.out.front()));
                m.out.pop_front();
            }
        }
        for (Impl::Out& o : due) {
            // Handled before the check for a connection, so a rate change takes effect even when
            // nobody is connected.
            if (o.newRate != 0) {
                std::lock_guard<std::mutex> lock(m.mutex);
                m.rate = o.newRate;
                continue;
            }
            // Output that falls due without a connection is discarded, not kept for the next one.
            if (fd < 0) continue;
            int line = LineRate();
            int rate;
            {
                std::lock_guard<std::mutex> lock(m.mutex);
                rate = m.rate;
            }
            if (line != 0 && line != rate)
                std::transform(o.bytes.begin(), o.bytes.end(), o.bytes.begin(), Garble);
            WriteAll(fd, o.bytes, socket);
        }
    }
}

int BaseStation::LineRate() const {
    if (impl_->pty) return impl_->pty->SlaveRate();
    return impl_->tcpLineRate.load();
}

bool BaseStation::Running() const {
    return impl_->running;
}
void BaseStation::SetTcpLineRate(int rate) {
    impl_->tcpLineRate = rate;
}
// A pty counts as connected as soon as the station runs, whether or not its other end is open.
bool BaseStation::Connected() const {
    return impl_->running && (impl_->pty != nullptr || impl_->conn.load() >= 0);
}

// ---- accessors ----------------------------------------------------------------

#define LOCKED std::lock_guard<std::mutex> lock(impl_->mutex)

int BaseStation::Rate() const {
    LOCKED;
    return impl_->rate;
}
void BaseStation::SetRate(int rate) {
    LOCKED;
    impl_->rate = rate;
    // Kept in step so that the next OM does not switch the station back to the old rate.
    impl_->params[10] = static_cast<uint32_t>(rate);
}
BaseStationMode BaseStation::Mode() const {
    LOCKED;
    return impl_->mode;
}
// Switches at once, without the answer or the rate change that a DM or OM line would bring.
void BaseStation::SetMode(BaseStationMode mode) {
    LOCKED;
    if (mode == BaseStationMode::Framed)
        impl_->EnterFramed();
    else
        impl_->EnterCommand();
}
void BaseStation::SetVersion(const std::string& text) {
    LOCKED;
    impl_->version = text;
}
std::string BaseStation::Version() const {
    LOCKED;
    return impl_->version;
}
uint32_t BaseStation::Param(int key) const {
    LOCKED;
    return key >= 1 && key <= kParamCount ? impl_->params[key] : 0;
}
// Setting key 10 does not change the rate by itself; the next OM line applies it. Keys out of
// range are ignored.
void BaseStation::SetParam(int key, uint32_t value) {
    LOCKED;
    if (key >= 1 && key <= kParamCount) impl_->params[key] = value;
}
void BaseStation::SetConfigReplyItems(const std::vector<std::string>& items) {
    LOCKED;
    impl_->vpItems = items;
}
int BaseStation::RadioParam(int radio, int param) const {
    LOCKED;
    if (radio < 0 || radio > 1 || param < 1 || param > 8) return 0;
    return impl_->radio[radio][param];
}
void BaseStation::SetRadioParam(int radio, int param, int value) {
    LOCKED;
    if (radio < 0 || radio > 1 || param < 1 || param > 8) return;
    // Keeps the low byte only, so 300 is stored as 44.
    impl_->radio[radio][param] = value & 0xFF;
}

void BaseStation::AddTerminal(int number, const SimTerminal& terminal) {
    LOCKED;
    if (number < 1 || number > 255) return;
    // Replaces only the settings, so texts already received by a terminal with this number remain.
    impl_->terminals[number].sim = terminal;
    impl_->termInfo[number].bits = terminal.reachable ? 1 : 0;
}
void BaseStation::RemoveTerminal(int number) {
    LOCKED;
    impl_->terminals.erase(number);
}
std::vector<std::string> BaseStation::TerminalReceived(int number) const {
    LOCKED;
    auto it = impl_->terminals.find(number);
    return it == impl_->terminals.end() ? std::vector<std::string>{} : it->second.received;
}
void BaseStation::SetTerminalInfo(int number, const std::array<int32_t, 10>& values,
                                  uint32_t bits) {
    LOCKED;
    if (number < 0 || number > 255) return;
    impl_->termInfo[number] = {values, bits};
}
void BaseStation::SetRepeaterInfo(int number, const std::array<int32_t, 7>& values, int last) {
    LOCKED;
    if (number < 0 || number > 31) return;
    impl_->repInfo[number] = {values, last & 0xFF};
}

bool BaseStation::TerminalSends(int number, const std::string& data) {
    LOCKED;
    std::string text = impl_->RmText(number, data);
    // The limit applies to the finished text from RmText(), not to the data alone.
    if (text.size() > bs::kMaxDataOut) return false;
    return impl_->QueueText(text, Impl::NowMs());
}
bool BaseStation::RaiseEvent(int event, int terminal) {
    // Event 3 from terminal 12 is sent as "EV 3,12". No lock is taken here because SendText()
    // takes it, and locking twice would deadlock.
    return SendText("EV " + std::to_string(event) + "," + std::to_string(terminal));
}
bool BaseStation::SendText(const std::string& text) {
    if (text.size() > bs::kMaxDataOut) return false;
    LOCKED;
    return impl_->QueueText(text, Impl::NowMs());
}

// Sets the number of coming frames to drop, replacing what was left. Resends count too: with three
// attempts, a count of 3 loses one text completely.
void BaseStation::DropFramesOut(int count) {
    LOCKED;
    impl_->dropFramesOut = count;
}
void BaseStation::CorruptFramesOut(int count) {
    LOCKED;
    impl_->corruptFramesOut = count;
}
void BaseStation::DropAcksOut(int count) {
    LOCKED;
    impl_->dropAcksOut = count;
}
void BaseStation::CorruptAcksOut(int count) {
    LOCKED;
    impl_->corruptAcksOut = count;
}
void BaseStation::LoseFramesIn(int count) {
    LOCKED;
    impl_->loseFramesIn = count;
}
void BaseStation::LoseAcksIn(int count) {
    LOCKED;
    impl_->loseAcksIn = count;
}
void BaseStation::NakFramesIn(int count) {
    LOCKED;
    impl_->nakFramesIn = count;
}
void BaseStation::SetFrameDelay(int ms) {
    LOCKED;
    impl_->frameDelayMs = std::max(ms, 0);
}
void BaseStation::SetAckDelay(int ms) {
    LOCKED;
    impl_->ackDelayMs = std::max(ms, 0);
}
void BaseStation::SetReplyDelay(int ms) {
    LOCKED;
    impl_->replyDelayMs = std::max(ms, 0);
}
// Input is still processed and frames still time out. Output queued before the call is still sent.
void BaseStation::SetSilent(bool silent) {
    LOCKED;
    impl_->silent = silent;
}
void BaseStation::SetMuteReplies(bool mute) {
    LOCKED;
    impl_->muteReplies = mute;
}
void BaseStation::SetStrayBytes(int count) {
    LOCKED;
    impl_->strayBytes = std::clamp(count, 0, 4096);
}
void BaseStation::OverrideReply(const std::string& prefix, const std::string& text) {
    LOCKED;
    for (auto& o : impl_->overrides) {
        if (o.first == prefix) {
            // Replaced in place, so the prefix keeps its rank in the first-match search.
            o.second = text;
            return;
        }
    }
    impl_->overrides.emplace_back(prefix, text);
}
void BaseStation::ClearReplyOverrides() {
    LOCKED;
    impl_->overrides.clear();
}
void BaseStation::SetTransmitPolicy(int attempts, int ackTimeoutMs) {
    LOCKED;
    // Counts all sends, so 3 means one send and two resends. The minimum of 1 means a text is sent
    // at least once.
    impl_->attempts = std::max(attempts, 1);
    impl_->ackTimeoutMs = std::max(ackTimeoutMs, 1);
}

BaseStationCounters BaseStation::Counters() const {
    LOCKED;
    return impl_->counters;
}
std::vector<std::string> BaseStation::CommandsReceived() const {
    LOCKED;
    return impl_->commands;
}
std::vector<std::string> BaseStation::DialogueReceived() const {
    LOCKED;
    return impl_->dialogue;
}
std::vector<std::string> BaseStation::TextsSent() const {
    LOCKED;
    return impl_->textsSent;
}
std::vector<LineChunk> BaseStation::LineLog() const {
    LOCKED;
    return impl_->lineLog;
}
int BaseStation::FramesQueued() const {
    LOCKED;
    return static_cast<int>(impl_->txQueue.size());
}
void BaseStation::ResetLog() {
    LOCKED;
    impl_->counters = {};
    impl_->commands.clear();
    impl_->dialogue.clear();
    impl_->textsSent.clear();
    impl_->lineLog.clear();
    // Must be cleared together with lineLog, or LogLine() would go on counting the erased bytes
    // towards its cap.
    impl_->lineLogBytes = 0;
}

#undef LOCKED

// The condition runs without the lock, so it may use the accessors. It is checked at least once,
// even with a timeout of 0, and then about every 2 ms.
bool BaseStation::WaitFor(const std::function<bool()>& condition, int timeoutMs) const {
    int64_t end = Impl::NowMs() + timeoutMs;
    for (;;) {
        if (condition()) return true;
        if (Impl::NowMs() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace dirir::sim
