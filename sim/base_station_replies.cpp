// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// What the simulated base station answers to each command text, and the
// texts its radio network produces later.
#include <algorithm>
#include <cctype>
#include <string>

#include "base_station_impl.h"

namespace dirir::sim {
namespace {

// Turns a command text into its immediate reply and schedules what the radio network reports
// afterwards. Reply strips the line end, splits off the upper-cased command word and picks a
// branch by it; small parsers check the arguments, and text they refuse gives ERR. Parameters,
// radio settings and terminal counters live in Impl, so an answer reflects the commands before it.
// TM and TP reply at once with a reference number and add a function to `later`, which queues the
// outcome when it runs.
constexpr const char* kParamNames[kParamCount + 1] = {
    nullptr,      "NetId",    "TxRetries", "TimeoutAck", "TimeoutPong", "Radio0",      "Radio1",
    "HostMode",   "HostEcho", "HostProt",  "HostRate",   "HostTimeout", "HostRetries", "NetRetries",
    "NetTimeout", "NetRate",  "Repeat",    "DebugFlags", "Switches"};

bool SameText(const std::string& a, const std::string& b) {
    // The sizes must be compared first: this form of std::equal takes b's length on trust and
    // would run past a shorter b.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

int KeyNumber(const std::string& name) {
    // Starts at 1 because entry 0 is nullptr, which also leaves 0 free to mean an unknown name.
    for (int k = 1; k <= kParamCount; ++k)
        if (SameText(name, kParamNames[k])) return k;
    return 0;
}

std::string Binary(uint32_t v) {
    if (v == 0) return "0";
    std::string s;
    // The lowest bit is taken first and inserted at the front, so 6 gives "0", "10", then "110".
    // Zero would leave the loop with an empty string, hence its own case above.
    for (; v != 0; v >>= 1) s.insert(s.begin(), static_cast<char>('0' + (v & 1)));
    return s;
}

std::string ValueText(int key, uint32_t v) {
    return ParamIsBinary(key) ? Binary(v) : std::to_string(v);
}

// Reads a decimal number (optional sign) at pos; false without digits or
// beyond 32 bits.
bool Decimal(const std::string& s, std::size_t& pos, int64_t& value) {
    std::size_t i = pos;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    std::size_t first = i;
    int64_t v = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
        v = v * 10 + (s[i++] - '0');
        // Checked after each digit, so v is at most 0xFFFFFFFF before the next multiplication and
        // cannot overflow 64 bits however long the digit string is.
        if (v > 0xFFFFFFFFLL) return false;
    }
    if (i == first) return false;
    // value and pos change only on success; a caller may rely on both being untouched after false.
    value = negative ? -v : v;
    pos = i;
    return true;
}

bool BinaryNumber(const std::string& s, std::size_t& pos, int64_t& value) {
    std::size_t i = pos;
    int64_t v = 0;
    // Stops at the first character other than 0 or 1 without failing: "102" yields 2 with pos at
    // the '2', and SetItem then refuses the rest.
    while (i < s.size() && (s[i] == '0' || s[i] == '1')) {
        v = v * 2 + (s[i++] - '0');
        if (v > 0xFFFFFFFFLL) return false;
    }
    if (i == pos) return false;
    value = v;
    pos = i;
    return true;
}

// A whole argument that is one decimal number in [low, high].
bool OneNumber(const std::string& s, int64_t low, int64_t high, int& out) {
    std::size_t pos = 0;
    int64_t v = 0;
    // The pos test refuses trailing characters, blanks included. The range test comes before the
    // cast to int, and out keeps its old value on failure.
    if (!Decimal(s, pos, v) || pos != s.size() || v < low || v > high) return false;
    out = static_cast<int>(v);
    return true;
}

// "<terminal>,"<quoted bytes>"" as sent with "TM" and "TP".
bool TerminalAndData(const std::string& s, int& terminal, std::string& data) {
    std::size_t pos = 0;
    int64_t t = 0;
    // The range matches the 256 entries of termInfo, which the TM and TP functions index with this
    // number without a further check.
    if (!Decimal(s, pos, t) || t < 0 || t > 255) return false;
    if (pos >= s.size() || s[pos] != ',') return false;
    ++pos;
    if (!bs::Unquote(s, pos, data) || pos != s.size()) return false;
    terminal = static_cast<int>(t);
    return true;
}

template <std::size_t N>
void AppendValues(std::string& out, const std::array<int32_t, N>& values, std::size_t from,
                  std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        // The comma is left out before index 0, not before `from`, so a range starting later would
        // begin with a comma.
        if (i != 0) out += ',';
        out += std::to_string(values[i]);
    }
}

}  // namespace

const char* ParamName(int key) {
    return key >= 1 && key <= kParamCount ? kParamNames[key] : nullptr;
}

bool ParamIsBinary(int key) {
    return key == 16 || key == 17 || key == kSwitches;
}

// Stores one parameter. The key ends at the first '=' or blank: in "NetId=5" it ends at 5 and the
// value is read from 6. Blanks may lead, trail or stand between key and value, but not around '='.
// params is written after the whole item has parsed, so a refused item changes nothing.
bool BaseStation::Impl::SetItem(const std::string& item) {
    std::size_t pos = item.find_first_not_of(' ');
    if (pos == std::string::npos) return false;
    std::size_t end = item.find_first_of("= ", pos);
    if (end == std::string::npos) return false;
    int key = KeyNumber(item.substr(pos, end - pos));
    if (key == 0 || key == kSwitches) return false;  // unknown or read-only
    pos = item[end] == '=' ? end + 1 : item.find_first_not_of(' ', end);
    if (pos == std::string::npos) return false;
    int64_t v = 0;
    if (!(ParamIsBinary(key) ? BinaryNumber(item, pos, v) : Decimal(item, pos, v))) return false;
    if (item.find_first_not_of(' ', pos) != std::string::npos) return false;
    params[key] = static_cast<uint32_t>(v);
    return true;
}

std::string BaseStation::Impl::ConfigText() const {
    std::string text = "VP ";
    auto add = [&](const std::string& item) {
        // "VP " is three characters long, so a greater size means an item is already there and
        // needs a separator.
        if (text.size() > 3) text += ',';
        text += item;
    };
    if (vpItems.empty()) {
        for (int k = 1; k <= kParamCount; ++k)
            add(std::string(kParamNames[k]) + "=" + ValueText(k, params[k]));
        return text;
    }
    // A configured list replaces the full one. An entry holding '=' is sent as it stands, a bare
    // name gets its current value, and an unknown name is reported as 0.
    for (const std::string& item : vpItems) {
        if (item.find('=') != std::string::npos) {
            add(item);
        } else {
            int key = KeyNumber(item);
            add(item + "=" + (key != 0 ? ValueText(key, params[key]) : std::string("0")));
        }
    }
    return text;
}

std::string BaseStation::Impl::RmText(int number, const std::string& data) {
    int info = 0;
    auto it = terminals.find(number);
    if (it != terminals.end()) {
        info = it->second.nextInfo;
        // The text carries the number from before this step. It runs 1 to 255 and back to 1,
        // leaving 0 for a number that has no terminal.
        it->second.nextInfo = info == 255 ? 1 : static_cast<uint8_t>(info + 1);
    }
    if (number >= 0 && number <= 255) ++termInfo[number].values[1];
    return "RM " + std::to_string(number) + "," + std::to_string(info) + ",\"" + bs::Quote(data) +
           "\"";
}

std::string BaseStation::Impl::Reply(const std::string& command, std::vector<Later>& later) {
    std::string text = command;
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    // Without a blank, substr(0, npos) takes the whole text as the word. Only one blank is
    // removed, so "VR  1" leaves " 1" as argument and is answered with ERR.
    std::size_t blank = text.find(' ');
    std::string word = text.substr(0, blank);
    std::string args = blank == std::string::npos ? std::string() : text.substr(blank + 1);
    std::transform(word.begin(), word.end(), word.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    int n = 0;

    if (word == "RV" && args.empty()) return "RV " + version;
    if (word == "VP" && args.empty()) return ConfigText();
    if (word == "CP") return SetItem(args) ? "CP" : "ERR";

    if (word == "VR") {
        if (!OneNumber(args, 0, 1, n)) return "ERR";
        std::string r = "VR " + std::to_string(n);
        for (int p = 1; p <= 8; ++p) {
            r += ',';  // one append at a time: GCC 12 warns falsely (restrict) on "," + string
            r += std::to_string(radio[n][p]);
        }
        return r;
    }
    if (word == "CR") {
        // "CR <radio> <parameter>=<value>"
        std::size_t sp = args.find(' '), eq = args.find('=');
        int r = 0, p = 0, v = 0;
        // The order of these tests matters: eq must lie behind sp before eq - sp - 1 is used as a
        // length. "1 3=200" has sp 1 and eq 3 and sets radio[1][3] to 200.
        if (sp == std::string::npos || eq == std::string::npos || eq < sp ||
            !OneNumber(args.substr(0, sp), 0, 1, r) ||
            !OneNumber(args.substr(sp + 1, eq - sp - 1), 1, 8, p) ||
            !OneNumber(args.substr(eq + 1), 0, 255, v))
            return "ERR";
        radio[r][p] = v;
        return "CR";
    }

    if (word == "RTS") {
        if (!OneNumber(args, 0, 255, n)) return "ERR";
        // A copy, so the terminal's present signal can be put into slot 4 for this reply without
        // changing the stored counters.
        TermInfo info = termInfo[n];
        auto it = terminals.find(n);
        if (it != terminals.end()) info.values[4] = it->second.sim.signal;
        // Terminal 0 is the station itself: it has no flag bits.
        std::string r = "RTS " + std::to_string(n) + " V=";
        // The flag bits sit between values 5 and 6, which is why the ten values are written in two
        // parts. A terminal with bits 5 shows "101" there.
        AppendValues(r, info.values, 0, 6);
        if (n != 0) r += "," + Binary(info.bits);
        r += ',';
        for (std::size_t i = 6; i < 10; ++i) {
            if (i != 6) r += ',';
            r += std::to_string(info.values[i]);
        }
        return r;
    }
    if (word == "ITS") {
        if (!OneNumber(args, 0, 255, n)) return "ERR";
        // Clears the ten values; the flag bits stay.
        termInfo[n].values = {};
        return "ITS " + std::to_string(n);
    }
    if (word == "RRS") {
        if (!OneNumber(args, 0, 31, n)) return "ERR";
        std::string r = "RRS " + std::to_string(n) + " V=";
        AppendValues(r, repInfo[n].values, 0, 7);
        return r + "," + std::to_string(repInfo[n].last);
    }
    if (word == "IRS") {
        if (!OneNumber(args, 0, 31, n)) return "ERR";
        repInfo[n] = {};
        return "IRS " + std::to_string(n);
    }

    if (word == "TM" || word == "TP") {
        int terminal = 0;
        std::string data;
        if (!TerminalAndData(args, terminal, data)) return "ERR";
        // The reference is fixed now, so the reply and the later report carry the same one. It
        // wraps from 255 to 1 and skips 0.
        int ref = nextRef;
        nextRef = nextRef == 255 ? 1 : static_cast<uint8_t>(nextRef + 1);
        auto it = terminals.find(terminal);
        int delay = it != terminals.end() ? it->second.sim.deliveryDelayMs : 0;
        std::string tail = std::to_string(terminal) + "," + std::to_string(ref);
        if (word == "TM") {
            // Captures by value because Reply's locals are gone when this runs. The terminal is
            // looked up again by number, so one removed or made unreachable during the delay
            // counts as a failure.
            later.push_back({delay, [this, terminal, tail, data](int64_t now) {
                                 auto t = terminals.find(terminal);
                                 if (t == terminals.end() || !t->second.sim.reachable) {
                                     ++termInfo[terminal].values[3];
                                     QueueText("ETM " + tail, now);
                                     return;
                                 }
                                 // Limits the record to 65536 messages. Beyond that a message is
                                 // no longer kept but is still counted and reported with MT.
                                 if (t->second.received.size() < (1u << 16))
                                     t->second.received.push_back(data);
                                 ++termInfo[terminal].values[0];
                                 QueueText("MT " + tail, now);
                                 // Queued after MT, so the host learns of the delivery before the
                                 // echoed text arrives.
                                 if (t->second.sim.echo) QueueText(RmText(terminal, data), now);
                             }});
        } else {
            later.push_back(
                {delay, [this, terminal, tail](int64_t now) {
                     auto t = terminals.find(terminal);
                     // Counted before the terminal is looked at, so an unanswered TP raises both
                     // slot 2 and slot 3.
                     ++termInfo[terminal].values[2];
                     if (t == terminals.end() || !t->second.sim.reachable) {
                         ++termInfo[terminal].values[3];
                         QueueText("ETP " + tail + "," + std::to_string(params[2]), now);
                         return;
                     }
                     QueueText("PR " + tail + "," + std::to_string(t->second.sim.signal), now);
                 }});
        }
        return word + " " + tail;
    }
    return "ERR";
}

}  // namespace dirir::sim
