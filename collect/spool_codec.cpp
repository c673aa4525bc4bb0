// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "spool_codec.h"

#include <cstdint>

namespace dirir::collect {
namespace {

// Packs a batch into one flat byte string and unpacks it again. EncodeBatch feeds a Writer, which
// appends to a growing string; DecodeBatch walks the same layout with a Reader, whose cursor
// checks what is left before each read. After the format byte come messages, events, files and
// stats, each as a row count followed by its rows. The layout carries no field names or types, so
// both functions must list the same fields in the same order. A change of layout needs a new
// format number, or old bytes would be misread.
constexpr uint8_t kFormat = 1;

class Writer {
  public:
    // Eight bytes, lowest first, whatever the machine's byte order: 258 becomes 02 01 and six
    // zeros. The unsigned cast makes negative values shift cleanly, so -1 is eight FF bytes.
    void Int(int64_t value) {
        for (int i = 0; i < 8; ++i)
            out_ += static_cast<char>((static_cast<uint64_t>(value) >> (8 * i)) & 0xFF);
    }
    // The length goes first, so the text may hold zero bytes or anything else without an end mark.
    void Text(const std::string& text) {
        Int(static_cast<int64_t>(text.size()));
        out_ += text;
    }
    void Key(const RowKey& key) {
        Text(key.collector);
        Text(key.line);
        Int(key.seq);
    }
    void Byte(uint8_t value) { out_ += static_cast<char>(value); }
    // Moves the buffer out, so it comes last on a Writer.
    std::string Take() { return std::move(out_); }

  private:
    std::string out_;
};

// Keeps a reference to the input, which must outlive the Reader. The cursor never passes the end,
// so size minus at_ cannot wrap below zero.
class Reader {
  public:
    explicit Reader(const std::string& in) : in_(in) {}
    bool Byte(uint8_t& value) {
        if (at_ >= in_.size()) return false;
        value = static_cast<uint8_t>(in_[at_++]);
        return true;
    }
    bool Int(int64_t& value) {
        if (in_.size() - at_ < 8) return false;
        uint64_t v = 0;
        // The inner cast to uint8_t comes first: a char may be signed, and a byte such as FF would
        // otherwise spread ones over the higher bits.
        for (int i = 0; i < 8; ++i)
            v |= static_cast<uint64_t>(static_cast<uint8_t>(in_[at_ + i])) << (8 * i);
        at_ += 8;
        value = static_cast<int64_t>(v);
        return true;
    }
    // For fields narrower than the eight bytes the Writer spends on each number.
    template <typename T>
    bool Small(T& value) {
        int64_t v = 0;
        if (!Int(v)) return false;
        value = static_cast<T>(v);
        return true;
    }
    bool Text(std::string& text) {
        int64_t size = 0;
        // The sign is checked before the unsigned cast, and the size is held against the rest
        // instead of being added to the cursor, where a huge value could overflow.
        if (!Int(size) || size < 0 || static_cast<uint64_t>(size) > in_.size() - at_) return false;
        text.assign(in_, at_, static_cast<size_t>(size));
        at_ += static_cast<size_t>(size);
        return true;
    }
    bool Key(RowKey& key) { return Text(key.collector) && Text(key.line) && Int(key.seq); }
    bool Count(size_t& count) {
        int64_t n = 0;
        // Each row takes at least a byte: a count past the rest is damage.
        if (!Int(n) || n < 0 || static_cast<uint64_t>(n) > in_.size() - at_) return false;
        count = static_cast<size_t>(n);
        return true;
    }
    bool AtEnd() const { return at_ == in_.size(); }

  private:
    const std::string& in_;
    size_t at_ = 0;
};

}  // namespace

// An empty batch still gives 33 bytes: the format byte and four zero counts of eight bytes.
std::string EncodeBatch(const Batch& batch) {
    Writer w;
    w.Byte(kFormat);
    w.Int(static_cast<int64_t>(batch.messages.size()));
    for (const MessageRow& r : batch.messages) {
        w.Key(r.key);
        w.Int(r.terminal);
        w.Int(r.received_at);
        w.Text(r.body);
        w.Text(r.text);
    }
    w.Int(static_cast<int64_t>(batch.events.size()));
    for (const EventRow& r : batch.events) {
        w.Key(r.key);
        w.Int(r.at);
        w.Int(r.terminal);
        w.Text(r.kind);
        w.Text(r.detail);
    }
    w.Int(static_cast<int64_t>(batch.files.size()));
    for (const FileRow& r : batch.files) {
        w.Key(r.key);
        w.Int(r.terminal);
        w.Text(r.direction);
        w.Int(r.number);
        w.Text(r.path);
        w.Int(r.bytes);
        w.Text(r.sha256);
        w.Int(r.started_at);
        w.Int(r.ended_at);
        w.Int(r.result);
        w.Text(r.result_text);
        w.Int(static_cast<int64_t>(r.converted.size()));
        for (const std::string& path : r.converted) w.Text(path);
    }
    w.Int(static_cast<int64_t>(batch.stats.size()));
    for (const TerminalStatsRow& r : batch.stats) {
        w.Key(r.key);
        // A braced list needs one element type, hence the cast of terminal.
        for (int64_t v : {r.at, static_cast<int64_t>(r.terminal), r.polls, r.answers, r.timeouts,
                          r.errors, r.retries, r.bytes_sent, r.bytes_received})
            w.Int(v);
    }
    return w.Take();
}

bool DecodeBatch(const std::string& bytes, Batch& batch) {
    Reader r(bytes);
    // Clears what the caller's batch held. After a false return it may be partly filled and must
    // not be used.
    batch = Batch{};
    uint8_t format = 0;
    size_t n = 0;
    // The order of the tests is the order of the reads, here and in the rows below.
    if (!r.Byte(format) || format != kFormat || !r.Count(n)) return false;
    batch.messages.resize(n);
    for (MessageRow& m : batch.messages)
        if (!r.Key(m.key) || !r.Small(m.terminal) || !r.Int(m.received_at) || !r.Text(m.body) ||
            !r.Text(m.text))
            return false;
    if (!r.Count(n)) return false;
    batch.events.resize(n);
    for (EventRow& e : batch.events)
        if (!r.Key(e.key) || !r.Int(e.at) || !r.Small(e.terminal) || !r.Text(e.kind) ||
            !r.Text(e.detail))
            return false;
    if (!r.Count(n)) return false;
    batch.files.resize(n);
    for (FileRow& f : batch.files) {
        size_t paths = 0;
        if (!r.Key(f.key) || !r.Small(f.terminal) || !r.Text(f.direction) || !r.Small(f.number) ||
            !r.Text(f.path) || !r.Int(f.bytes) || !r.Text(f.sha256) || !r.Int(f.started_at) ||
            !r.Int(f.ended_at) || !r.Small(f.result) || !r.Text(f.result_text) || !r.Count(paths))
            return false;
        f.converted.resize(paths);
        for (std::string& path : f.converted)
            if (!r.Text(path)) return false;
    }
    if (!r.Count(n)) return false;
    batch.stats.resize(n);
    for (TerminalStatsRow& s : batch.stats)
        if (!r.Key(s.key) || !r.Int(s.at) || !r.Small(s.terminal) || !r.Int(s.polls) ||
            !r.Int(s.answers) || !r.Int(s.timeouts) || !r.Int(s.errors) || !r.Int(s.retries) ||
            !r.Int(s.bytes_sent) || !r.Int(s.bytes_received))
            return false;
    // Bytes left over mean the layout did not match, so they fail the whole batch.
    return r.AtEnd();
}

}  // namespace dirir::collect
