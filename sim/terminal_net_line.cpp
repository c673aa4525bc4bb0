// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The terminals' side of the line: frame reception from the master, answers,
// acknowledgements and the faults a test can ask for.
#include <algorithm>

#include "terminal_net.h"

namespace dirir::sim {

namespace {

constexpr uint8_t kStart = 0x01;
constexpr uint8_t kAck = 0x06;

enum : uint8_t { kStatusRequest = 0, kPoll = 1, kMessage = 2, kAttention = 5 };
enum : uint8_t { kPollValueAnswer = 3, kDataAnswer = 4 };

// The step after 255 is 1, so counting on from 1 never yields 0, the number that answers outside
// the acknowledged scheme carry.
uint8_t NextSequence(uint8_t seq) {
    return seq >= 255 ? 1 : static_cast<uint8_t>(seq + 1);
}

// Line noise that never holds a start byte or an acknowledgement, so it can
// only delay, never fake, a frame.
void AppendNoise(Bytes& out, int count, uint32_t& seed) {
    for (int i = 0; i < count; ++i) {
        // The seed belongs to the caller and moves on in place, so noise added after a frame
        // continues the run begun before it. The byte comes from bits 16 to 23 because the lowest
        // bits of such a generator repeat after very few steps.
        seed = seed * 1103515245u + 12345u;
        uint8_t b = static_cast<uint8_t>(seed >> 16);
        if (b == kStart || b == kAck) b = 0xFF;
        out.push_back(b);
    }
}

void AppendCrc(Bytes& out, uint16_t crc) {
    out.push_back(static_cast<uint8_t>(crc & 0xFF));
    out.push_back(static_cast<uint8_t>(crc >> 8));
}

}  // namespace

// Works bit by bit, lowest bit first, so no table is needed. Passing an earlier result as crc
// continues it over more data, and a length of 0 returns crc unchanged. The single byte 0x01 from
// 0 gives 0xC0C1, which goes on the line as C1 C0.
uint16_t TermCrc16(const uint8_t* data, size_t length, uint16_t crc) {
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

// A count out of range is pulled in rather than refused: 0 gives one terminal, 40 gives 32.
// Address a sits at index a - 1.
TerminalLine::TerminalLine(int count) : count_(std::clamp(count, 1, kMaxTerminals)) {
    for (int a = 1; a <= count_; ++a) {
        auto t = std::make_unique<Terminal>();
        t->address = a;
        terminals_.push_back(std::move(t));
    }
}

TerminalLine::Terminal* TerminalLine::Find(int address) {
    return Simulated(address) ? terminals_[address - 1].get() : nullptr;
}

const TerminalLine::Terminal* TerminalLine::Find(int address) const {
    return Simulated(address) ? terminals_[address - 1].get() : nullptr;
}

// Spends one use of a fault: a count of 2 gives true, true, then false, while a negative count is
// never lowered and stays true. Asking uses it up, so ask only where the fault would really take
// effect.
bool TerminalLine::Take(int& count) {
    if (count == 0) return false;
    if (count > 0) --count;
    return true;
}

// Being called while idle changes no counter. A pending acknowledgement is left alone, so a 06
// that arrives after a long quiet still counts for the last data answer.
void TerminalLine::Gap() {
    if (rx_ != Rx::kIdle) {
        ++line_.brokenFrames;
        ++generation_;
    }
    rx_ = Rx::kIdle;
    headerLen_ = 0;
    data_.clear();
}

// Takes one byte at a time and keeps its place in members, so a frame may be spread over several
// calls or several frames may share one. A 06 is an acknowledgement only between frames; inside a
// header or data it is plain content.
void TerminalLine::Feed(const uint8_t* data, size_t length, std::vector<Output>& out) {
    for (size_t i = 0; i < length; ++i) {
        const uint8_t b = data[i];
        ++line_.bytesIn;
        switch (rx_) {
            case Rx::kIdle:
                if (b == kStart) {
                    header_[0] = b;
                    headerLen_ = 1;
                    rx_ = Rx::kHeader;
                } else if (b == kAck) {
                    OnAck();
                } else {
                    ++line_.ignoredBytes;
                }
                break;
            case Rx::kHeader:
                // This cannot run past the array: at eight bytes OnHeader either leaves the header
                // state or shortens what is held to seven or fewer.
                header_[headerLen_++] = b;
                if (headerLen_ == sizeof header_) OnHeader(out);
                break;
            case Rx::kData:
                data_.push_back(b);
                if (data_.size() == dataNeed_) {
                    rx_ = Rx::kIdle;
                    OnFrame(out);
                }
                break;
        }
    }
}

void TerminalLine::OnHeader(std::vector<Output>& out) {
    const uint16_t got = static_cast<uint16_t>(header_[6] | (header_[7] << 8));
    if (TermCrc16(header_, 6) != got) {
        ++line_.headerCrcErrors;
        ++generation_;
        // Hunt for the next start byte inside what was taken for a header.
        size_t next = 1;
        while (next < headerLen_ && header_[next] != kStart) ++next;
        // The tail moves to the front and reception stays in the header state. If the next 01 was
        // at index 2, six bytes are kept and two more complete the new candidate. The search
        // starts at index 1, so each failure drops at least one byte.
        if (next < headerLen_) {
            std::copy(header_ + next, header_ + headerLen_, header_);
            headerLen_ -= next;
        } else {
            headerLen_ = 0;
            rx_ = Rx::kIdle;
        }
        return;
    }
    ++line_.frames;
    if (frameLog_.size() >= 10000) frameLog_.pop_front();
    frameLog_.push_back({header_[1], header_[2], header_[3],
                         static_cast<uint16_t>(header_[4] | (header_[5] << 8))});
    // A new frame means the master has given up waiting for our answer's 06.
    awaitingAck_ = 0;
    const size_t n = header_[4] | (header_[5] << 8);
    data_.clear();
    if (n > 0) {
        // Length bytes 03 01 mean 259 data bytes, so 261 are collected with the CRC.
        dataNeed_ = n + 2;
        rx_ = Rx::kData;
    } else {
        rx_ = Rx::kIdle;
        OnFrame(out);
    }
}

// The checks run in a fixed order: address, data CRC, kind, then silence. A silent terminal
// therefore still counts good frames, but records no message and does not enter remote mode.
void TerminalLine::OnFrame(std::vector<Output>& out) {
    ++generation_;
    const int address = header_[1];
    const uint8_t kind = header_[2];
    const uint8_t seq = header_[3];
    Terminal* t = Find(address);
    if (!t) {
        ++line_.otherAddress;
        return;
    }
    Bytes payload;
    if (!data_.empty()) {
        // Data is only collected for a non-zero length, so at least three bytes are here and the
        // subtraction cannot wrap.
        const size_t n = data_.size() - 2;
        const uint16_t got = static_cast<uint16_t>(data_[n] | (data_[n + 1] << 8));
        if (TermCrc16(data_.data(), n) != got) {
            ++t->counters.dataCrcErrors;
            return;
        }
        payload.assign(data_.begin(), data_.begin() + static_cast<long>(n));
    }
    switch (kind) {
        case kStatusRequest:
            ++t->counters.statusRequests;
            break;
        case kPoll:
            ++t->counters.polls;
            break;
        case kMessage:
            ++t->counters.messages;
            break;
        case kAttention:
            ++t->counters.attentions;
            break;
        default:
            return;  // not a kind a terminal knows
    }
    if (t->faults.silent) return;
    if (t->faults.echo) {
        // The echo is an output of its own ahead of the answer, so lateMs holds back the answer
        // but not the echo.
        Output echo;
        echo.delayMs = 0;
        echo.bytes.assign(header_, header_ + sizeof header_);
        echo.bytes.insert(echo.bytes.end(), data_.begin(), data_.end());
        line_.bytesOut += echo.bytes.size();
        out.push_back(std::move(echo));
    }

    switch (kind) {
        case kStatusRequest:
            Answer(*t, t->statusKind, 0, t->statusData, false, out);
            break;
        case kPoll: {
            if (!t->queue.empty()) {
                Terminal::Queued& q = t->queue.front();
                if (q.kind == kDataAnswer && !q.data.empty()) {
                    if (!q.sent) {
                        // The number is fixed at the first sending, not at queueing, and kept in
                        // the item, so repeats carry it although nextSequence has already moved
                        // on. The item stays at the head until OnAck removes it.
                        q.seq = t->state.nextSequence;
                        t->state.nextSequence = NextSequence(t->state.nextSequence);
                        q.sent = true;
                        ++t->counters.dataAnswers;
                    } else {
                        ++t->counters.repeatedAnswers;
                    }
                    Answer(*t, q.kind, q.seq, q.data, false, out);
                    awaitingAck_ = t->address;
                } else {
                    // Kinds the master does not acknowledge go out once.
                    Terminal::Queued item = std::move(q);
                    // q refers to the element being erased, so its contents are moved out first. A
                    // kind-4 item without data also takes this path: it goes out once, with
                    // sequence 0, and awaits no 06.
                    t->queue.erase(t->queue.begin());
                    Answer(*t, item.kind, 0, item.data, false, out);
                }
            } else {
                switch (t->emptyPoll) {
                    case EmptyPollAnswer::kPollValue: {
                        Bytes value = {static_cast<uint8_t>(t->pollValue & 0xFF),
                                       static_cast<uint8_t>(t->pollValue >> 8)};
                        ++t->counters.pollValueAnswers;
                        Answer(*t, kPollValueAnswer, 0, value, true, out);
                        break;
                    }
                    case EmptyPollAnswer::kNothing:
                        NoiseOnly(*t, out);
                        break;
                    case EmptyPollAnswer::kEmptyData:
                        // The number is shown but not used up, so the next answer with data
                        // carries the same one.
                        Answer(*t, kDataAnswer, t->state.nextSequence, {}, false, out);
                        break;
                }
            }
            break;
        }
        case kMessage:
            OnMessage(*t, seq, payload, out);
            break;
        case kAttention:
            t->state.remote = true;
            SendAck(*t, out);
            break;
    }
}

// The wait is cleared first, so a second 06 counts as stray. The sent check keeps a 06 from
// removing a head item that never went out.
void TerminalLine::OnAck() {
    Terminal* t = Find(awaitingAck_);
    awaitingAck_ = 0;
    if (!t || t->queue.empty() || !t->queue.front().sent) {
        ++line_.strayAcks;
        return;
    }
    ++generation_;
    if (Take(t->faults.ignoreAcks)) return;  // as if it never came: the next poll repeats
    ++t->counters.acksReceived;
    const Terminal::Queued item = std::move(t->queue.front());
    t->queue.erase(t->queue.begin());
    if (item.fileBlock >= 0) {
        ++t->counters.blocksServed;
        // Marker 2 is the end block, so the file counts as served only once the master has
        // acknowledged it.
        if (item.fileBlock == 2) t->state.servingFile = -1;
    }
}

// Builds the whole answer as one output: noise, header, data with its CRC, noise. The noise seed
// comes from the address and the answers sent so far, so it varies between answers yet repeats
// from run to run. A poll value of 0x1234 travels as 34 12 plus CRC behind a header whose length
// is 0.
void TerminalLine::Answer(Terminal& t, uint8_t kind, uint8_t seq, const Bytes& data, bool pollValue,
                          std::vector<Output>& out) {
    Output o;
    o.delayMs = t.faults.lateMs;
    uint32_t seed = 0x9E3779B9u ^ static_cast<uint32_t>(t.address * 7919 + t.counters.answersSent);
    AppendNoise(o.bytes, t.faults.noiseBefore, seed);

    // A poll value travels after the header; the length field does not count it.
    const uint16_t n = pollValue ? 0 : static_cast<uint16_t>(data.size());
    const uint8_t header[6] = {
        kStart, static_cast<uint8_t>(t.address), kind,
        seq,    static_cast<uint8_t>(n & 0xFF),  static_cast<uint8_t>(n >> 8)};
    uint16_t hcrc = TermCrc16(header, sizeof header);
    if (Take(t.faults.corruptHeaderCrc)) hcrc ^= 0x5A5A;
    o.bytes.insert(o.bytes.end(), header, header + sizeof header);
    AppendCrc(o.bytes, hcrc);
    // An answer without data ends after the header and spends neither fault count; a truncated one
    // leaves corruptDataCrc unspent.
    if (!data.empty() && !Take(t.faults.truncateAnswer)) {
        uint16_t dcrc = TermCrc16(data.data(), data.size());
        if (Take(t.faults.corruptDataCrc)) dcrc ^= 0xA5A5;
        o.bytes.insert(o.bytes.end(), data.begin(), data.end());
        AppendCrc(o.bytes, dcrc);
    }
    AppendNoise(o.bytes, t.faults.noiseAfter, seed);
    ++t.counters.answersSent;
    line_.bytesOut += o.bytes.size();
    out.push_back(std::move(o));
}

// Where no answer is given, the noise a terminal was told to make still goes
// out, so a master can be shown noise while it waits.
void TerminalLine::NoiseOnly(Terminal& t, std::vector<Output>& out) {
    const int count = t.faults.noiseBefore + t.faults.noiseAfter;
    if (count <= 0) return;
    Output o;
    o.delayMs = t.faults.lateMs;
    // No answer or acknowledgement is counted on this path, so the frame count varies the seed
    // instead.
    uint32_t seed = 0xC2B2AE35u ^ static_cast<uint32_t>(t.address * 31337 + line_.frames);
    AppendNoise(o.bytes, count, seed);
    line_.bytesOut += o.bytes.size();
    out.push_back(std::move(o));
}

void TerminalLine::SendAck(Terminal& t, std::vector<Output>& out) {
    // The message or attention has already taken effect here, so dropping the 06 makes a master
    // that resends a message exercise the repeat check in OnMessage.
    if (Take(t.faults.dropAcks)) {
        NoiseOnly(t, out);
        return;
    }
    Output o;
    o.delayMs = t.faults.lateMs;
    uint32_t seed = 0x85EBCA6Bu ^ static_cast<uint32_t>(t.address * 104729 + t.counters.acksSent);
    AppendNoise(o.bytes, t.faults.noiseBefore, seed);
    o.bytes.push_back(kAck);
    AppendNoise(o.bytes, t.faults.noiseAfter, seed);
    ++t.counters.acksSent;
    line_.bytesOut += o.bytes.size();
    out.push_back(std::move(o));
}

void TerminalLine::OnMessage(Terminal& t, uint8_t seq, const Bytes& data,
                             std::vector<Output>& out) {
    // Our 06 was lost and the master sent the message again. Sequence 0 is
    // never a repeat, and a failed message leaves the master's number where
    // it was, so the data must match too.
    if (seq != 0 && t.lastMessageValid && seq == t.state.lastMessageSequence &&
        data == t.lastMessage) {
        ++t.counters.repeatedMessages;
        SendAck(t, out);
        return;
    }
    t.lastMessageValid = true;
    t.lastMessage = data;
    t.state.lastMessageSequence = seq;
    t.messages.push_back(data);
    // File 0 is the program, hence the test for >= 0. Text still gets through during a reception:
    // "CLOSE 5" starts with 0x43, above the markers 0 to 2, and is obeyed.
    if (t.state.receivingFile >= 0 && !data.empty() && data[0] <= 2)
        StoreBlock(t, data);
    else
        Obey(t, data);
    SendAck(t, out);
}

}  // namespace dirir::sim
