// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// `dirir rfnet`: open a radio link on a device or a TCP address, show the
// base station's version, run the actions given and print what arrives.
// The demo step runs the whole client against the simulated base station.
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "DIRir32.h"
#include "base_station.h"
#include "command.h"
#include "line.h"
#include "printable.h"
#include "pty_pair.h"
#include "speak.h"
#include "tool_parse.h"

namespace dirir::tool {
namespace {

// Talks to a radio base station one request at a time: a command is queued, its reply is awaited
// and printed, and only then is the next one queued. Texts from the terminals arrive separately
// and collect in a receive buffer that PrintIncoming empties. For the command line, Check turns
// the raw option strings into typed lists before anything is opened, and RunRfnet sends them in a
// fixed order, counts failed requests and then listens. The demo uses the same reply and printing
// helpers against a simulated station, but compares the exact kind of each reply.
const char* KindName(int32_t kind) {
    static const char* names[] = {"?",   "RV", "TM", "TP", "CP", "VP",  "RTS", "ITS", "RRS",
                                  "IRS", "CR", "VR", "RM", "MT", "ETM", "PR",  "ETP", "EV"};
    return kind >= 1 && kind <= 17 ? names[kind] : "no reply";
}

// Position matters: the entry at index i is key i + 1, so NetId is 1 and DebugFlags is 17.
// Reordering the names would send settings to the wrong keys, and the loops over this table use
// the literal 17.
const char* const kConfigKeys[] = {
    "NetId",      "TxRetries",  "TimeoutAck", "TimeoutPong", "Radio0",      "Radio1",
    "HostMode",   "HostEcho",   "HostProt",   "HostRate",    "HostTimeout", "HostRetries",
    "NetRetries", "NetTimeout", "NetRate",    "Repeat",      "DebugFlags"};

// The reply to the command just queued, as a plain sentence, or "" when none
// came (rc then holds the code).
std::string ReplyText(int32_t port, int32_t& rc) {
    const int32_t kind = RFnetWaitResult(port);
    union {
        char version[RFNET_VERSION_SIZE];
        RFnetTxReplyRec tx;
        RFnetConfigRec config;
        RFnetTermInfoRec term;
        RFnetRepInfoRec rep;
        RFnetRadioConfigRec radio;
    } r;
    std::memset(&r, 0, sizeof r);
    rc = kind > 0 ? RFnetGetResult(port, &r) : kind;
    Trace("RFnetWaitResult/RFnetGetResult(" + std::to_string(port) + ") kind " + KindName(rc), rc);
    char text[640];
    switch (rc) {
        case RFNET_KIND_RV:
            std::snprintf(text, sizeof text, "version \"%s\"", r.version);
            break;
        case RFNET_KIND_TM:
            std::snprintf(text, sizeof text, "queued as message %u", r.tx.ref);
            break;
        case RFNET_KIND_TP:
            std::snprintf(text, sizeof text, "queued as ping %u", r.tx.ref);
            break;
        case RFNET_KIND_CP:
            std::snprintf(text, sizeof text, "accepted");
            break;
        case RFNET_KIND_VP: {
            const RFnetConfigRec& c = r.config;
            std::snprintf(text, sizeof text,
                          "NetId %d, TxRetries %d, TimeoutAck %d, TimeoutPong %d, Radio0 %d, "
                          "Radio1 %d, HostMode %d, HostEcho %d, HostProt %d, HostRate %d, "
                          "HostTimeout %d, HostRetries %d, NetRetries %d, NetTimeout %d, "
                          "NetRate %d, Repeat %d, DebugFlags %d, Switches %d",
                          c.NetId, c.TxRetries, c.TimeoutAck, c.TimeoutPong, c.Radio0, c.Radio1,
                          c.HostMode, c.HostEcho, c.HostProt, c.HostRate, c.HostTimeout,
                          c.HostRetries, c.NetRetries, c.NetTimeout, c.NetRate, c.Repeat,
                          c.DebugFlags, c.Switches);
            break;
        }
        // The records' own field names label the values; the caller's words
        // already name the terminal, repeater or radio.
        case RFNET_KIND_RTS: {
            const RFnetTermInfoRec& t = r.term;
            std::snprintf(text, sizeof text,
                          "value1 %d, value2 %d, value3 %d, value4 %d, value5 %d, value6 %d, "
                          "bits %d, value7 %d, value8 %d, value9 %d, value10 %d",
                          t.value1, t.value2, t.value3, t.value4, t.value5, t.value6, t.bits,
                          t.value7, t.value8, t.value9, t.value10);
            break;
        }
        case RFNET_KIND_RRS: {
            const RFnetRepInfoRec& p = r.rep;
            std::snprintf(text, sizeof text,
                          "value1 %d, value2 %d, value3 %d, value4 %d, value5 %d, value6 %d, "
                          "value7 %d, last %d",
                          p.value1, p.value2, p.value3, p.value4, p.value5, p.value6, p.value7,
                          p.last);
            break;
        }
        case RFNET_KIND_VR: {
            const RFnetRadioConfigRec& v = r.radio;
            std::snprintf(text, sizeof text,
                          "param1 %d, param2 %d, param3 %d, param4 %d, param5 %d, param6 %d, "
                          "param7 %d, param8 %d",
                          v.param1, v.param2, v.param3, v.param4, v.param5, v.param6, v.param7,
                          v.param8);
            break;
        }
        case RFNET_KIND_ITS:
        case RFNET_KIND_IRS:
            std::snprintf(text, sizeof text, "cleared");
            break;
        case RFNET_KIND_CR:
            std::snprintf(text, sizeof text, "changed");
            break;
        default:
            return "";
    }
    return text;
}

// Waits for the reply to the command just queued and prints it.
int32_t ShowResult(int32_t port, const char* what) {
    int32_t rc = 0;
    const std::string text = ReplyText(port, rc);
    // Complains with the sentence for rc when no reply text came. The value returned below serves
    // both callers: RunRfnet tests it for being negative, Demo for being one particular kind.
    if (text.empty())
        Complain(what, ResultSentence(DIRIR_FAMILY_RFNET, rc));
    else
        std::printf("%s: %s\n", what, text.c_str());
    return rc;
}

// Message bytes as printable text: others (and the backslash) as \xHH.
std::string Printable(const uint8_t* data, int32_t count) {
    // A negative count is turned into 0 first, because converting it to size_t would give an
    // enormous length.
    return EscapedText(data, count > 0 ? static_cast<size_t>(count) : 0, "\\");
}

// Prints every text waiting in the receive buffer; returns how many.
int PrintIncoming(int32_t port) {
    int printed = 0;
    // A result of 0 still means that a text is waiting; a negative one ends the loop. The loop
    // relies on RFnetRxMsg taking out the text it reads.
    while (RFnetRxMsgBytes(port) >= 0) {
        RFnetRxMsgRec m;
        // Cleared for each text, so that a field one kind does not fill shows 0 instead of a value
        // left by the text before.
        std::memset(&m, 0, sizeof m);
        int32_t kind = RFnetRxMsg(port, &m);
        Trace("RFnetRxMsg(" + std::to_string(port) + ") kind " + KindName(kind), kind);
        // Counted before the kind is known, so a text that could not be read is included in the
        // total.
        ++printed;
        switch (kind) {
            // The length travels in count, not as a terminator, and the data is escaped before
            // printing because a terminal may send any byte.
            case RFNET_KIND_RM:
                std::printf("terminal %d sent \"%s\" (%d bytes)\n", m.terminal,
                            Printable(m.data, m.count).c_str(), m.count);
                break;
            case RFNET_KIND_MT:
                std::printf("message %d reached terminal %d\n", m.info, m.terminal);
                break;
            case RFNET_KIND_ETM:
                std::printf("message %d did not reach terminal %d\n", m.info, m.terminal);
                break;
            // For the ping kinds info is the number of the ping, and the meaning of extra depends
            // on the kind: signal for an answer, tries for a failure.
            case RFNET_KIND_PR:
                std::printf("terminal %d answered ping %d (signal %d)\n", m.terminal, m.info,
                            m.extra);
                break;
            case RFNET_KIND_ETP:
                std::printf("terminal %d did not answer ping %d (%d tries)\n", m.terminal, m.info,
                            m.extra);
                break;
            case RFNET_KIND_EV:
                std::printf("event %d from terminal %d\n", m.event, m.terminal);
                break;
            default:
                std::printf("a text that could not be read: %s\n",
                            ResultSentence(DIRIR_FAMILY_RFNET, kind).c_str());
                break;
        }
    }
    return printed;
}

// The host rates the base station takes, in the order the library's open
// tries them after the one asked for.
constexpr int32_t kHostRates[] = {1200, 2400, 4800, 9600, 19200, 38400};

std::string RatesText(int32_t except) {
    std::string text;
    for (int32_t rate : kHostRates)
        if (rate != except) text += (text.empty() ? "" : ", ") + std::to_string(rate);
    return text;
}

struct Options {
    LineOptions line;
    bool force = false;
    int limit = 3;
    int bufferSize = 4096;
    bool getConfig = false;
    std::vector<std::string> setConfig;
    std::vector<int> radios;
    std::vector<std::string> setRadio;
    std::vector<std::string> messages;
    std::vector<int> pings;
    std::vector<int> termInfo, termClear, repInfo, repClear;
    // Seconds, fractions allowed. With 0 the program does not wait, but still prints what has
    // already arrived.
    double listen = 0;
    // Checked:
    struct Setting {
        int key;
        long value;
        std::string text;
    };
    std::vector<Setting> settings;
    // Radio, parameter and value, in that order.
    std::vector<std::array<long, 3>> radioSettings;
    struct Message {
        int32_t terminal;
        std::string text;
    };
    std::vector<Message> messageItems;
};

// Names are tried first, ignoring case, then a plain number: "netid" gives 1 and "16" gives 16,
// the key of Repeat. Since keys start at 1, 0 is free to mean no such key.
int KeyNumber(const std::string& name) {
    for (int i = 0; i < 17; ++i)
        if (strcasecmp(name.c_str(), kConfigKeys[i]) == 0) return i + 1;
    long number = 0;
    return ParseNumber(name, 1, 17, number) ? int(number) : 0;
}

// Base 0 lets strtol accept prefixes, so "0x10" is 16 and "010" is 8. The empty string is refused
// up front because strtol would leave end at the terminator and it would pass as 0.
bool WholeNumber(const std::string& text, long& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old value would reject
    // a good number.
    errno = 0;
    value = std::strtol(text.c_str(), &end, 0);
    // The whole string must be used up, so "12x" fails. The range test matters where long is wider
    // than 32 bits, and makes the later cast to int32_t lossless.
    return *end == '\0' && errno == 0 && value >= INT32_MIN && value <= INT32_MAX;
}

void Check(Options& o) {
    CheckLine(o.line);
    // The open tells the base station to use the rate: one it does not know
    // leaves it where no later open finds it.
    if (!o.force && std::find(std::begin(kHostRates), std::end(kHostRates), o.line.rate) ==
                        std::end(kHostRates))
        throw UsageError("-b " + std::to_string(o.line.rate) +
                         ": a base station's host rate is one of " + RatesText(0) +
                         " bit/s (--force sends another)");
    for (const std::string& item : o.setConfig) {
        const std::size_t eq = item.find('=');
        Options::Setting s{0, 0, item};
        if (eq == std::string::npos || (s.key = KeyNumber(item.substr(0, eq))) == 0 ||
            !WholeNumber(item.substr(eq + 1), s.value))
            throw UsageError("--set-config " + item +
                             ": wants KEY=VALUE, KEY one of the names listed in --help or 1..17");
        if (s.key == RFNET_KEY_HOSTRATE && !o.force &&
            std::find(std::begin(kHostRates), std::end(kHostRates), s.value) ==
                std::end(kHostRates))
            throw UsageError("--set-config " + item + ": a host rate is one of " + RatesText(0) +
                             " bit/s (--force sends another)");
        o.settings.push_back(s);
    }
    for (const std::string& item : o.setRadio) {
        std::array<long, 3> v{};
        char extra = 0;
        if (std::sscanf(item.c_str(), "%ld,%ld,%ld%c", &v[0], &v[1], &v[2], &extra) != 3 ||
            (v[0] != 0 && v[0] != 1))
            throw UsageError("--set-radio " + item + ": wants RADIO,PARAM,VALUE with RADIO 0 or 1");
        o.radioSettings.push_back(v);
    }
    for (const std::string& item : o.messages) {
        Options::Message m;
        std::string error;
        if (!ParseTerminalItem(item, ':', 0, 63, true, m.terminal, m.text, error))
            throw UsageError("--msg " + item + ": " + error);
        o.messageItems.push_back(m);
    }
    if (o.listen < 0) throw UsageError("--listen wants 0 or more seconds");
}

int RunRfnet(const Options& o) {
    const int32_t port = o.line.port;
    if (BindLine(o.line) != 0) return kExitFailure;
    std::printf("opening the radio link on %s at %d bit/s\n", LineName(o.line).c_str(),
                o.line.rate);
    int32_t rc = RFnetOpen(port, o.line.rate, o.bufferSize, o.bufferSize, o.limit);
    Trace("RFnetOpen(" + std::to_string(port) + ", " + std::to_string(o.line.rate) + ", " +
              std::to_string(o.bufferSize) + ", " + std::to_string(o.bufferSize) + ", " +
              std::to_string(o.limit) + ")",
          rc);
    if (rc == RFNET_ERR_NO_BASE) {
        std::string reason =
            "the base station did not answer at " + std::to_string(o.line.rate) + " bit/s";
        if (!o.line.path.empty())
            reason += " nor at " + RatesText(o.line.rate) +
                      " bit/s; if it runs at another rate, give it with -b RATE";
        Complain("cannot open the radio link on " + LineName(o.line), reason);
        return kExitFailure;
    }
    if (rc != 0) {
        Complain("cannot open the radio link on " + LineName(o.line),
                 OpenFailureReason(o.line, DIRIR_FAMILY_RFNET, rc));
        return kExitFailure;
    }
    char version[RFNET_VERSION_SIZE] = "";
    RFnetGetResult(port, version);
    std::printf("base station version \"%s\"\n", version);

    int failures = 0;
    auto check = [&](int32_t queued, const std::string& what) {
        Trace(what, queued);
        if (queued != 0) {
            Complain(what, ResultSentence(DIRIR_FAMILY_RFNET, queued));
            ++failures;
            return;
        }
        if (ShowResult(port, what.c_str()) < 0) ++failures;
    };
    for (const Options::Setting& s : o.settings)
        check(RFnetSetConfig(port, s.key, int32_t(s.value)),
              std::string("setting ") + kConfigKeys[s.key - 1] + " to " + std::to_string(s.value));
    if (o.getConfig) check(RFnetGetConfig(port), "configuration");
    // Settings first, so what is read back shows them.
    for (const auto& v : o.radioSettings)
        check(RFnetSetRadioConfig(port, int32_t(v[0]), int32_t(v[1]), int32_t(v[2])),
              "radio " + std::to_string(v[0]) + " setting " + std::to_string(v[1]) + " to " +
                  std::to_string(v[2]));
    for (int radio : o.radios)
        check(RFnetGetRadioConfig(port, radio), "radio " + std::to_string(radio));
    for (const Options::Message& m : o.messageItems)
        check(RFnetTxMsg(port, m.terminal, m.text.data(), int32_t(m.text.size())),
              "message \"" + m.text + "\" to terminal " + std::to_string(m.terminal));
    for (int t : o.pings)
        check(RFnetTxPing(port, t, "", 0), "ping to terminal " + std::to_string(t));
    for (int t : o.termInfo) check(RFnetTermInfo(port, t), "terminal " + std::to_string(t));
    for (int t : o.termClear)
        check(RFnetTermInfoClear(port, t), "terminal " + std::to_string(t) + " information");
    for (int t : o.repInfo) check(RFnetRepInfo(port, t), "repeater " + std::to_string(t));
    for (int t : o.repClear)
        check(RFnetRepInfoClear(port, t), "repeater " + std::to_string(t) + " information");

    CatchInterrupt();
    if (o.listen > 0) std::printf("listening for %g s (Ctrl-C stops)\n", o.listen);
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(o.listen);
    int incoming = 0;
    do {
        incoming += PrintIncoming(port);
        if (o.listen > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (o.listen > 0 && std::chrono::steady_clock::now() < until && !Interrupted());
    incoming += PrintIncoming(port);
    if (Interrupted()) std::printf("interrupted: closing the link\n");
    Trace("RFnetClose(" + std::to_string(port) + ")", RFnetClose(port));
    std::printf("%d incoming text(s); %d request(s) failed; link closed\n", incoming, failures);
    return failures == 0 ? kExitOk : kExitFailure;
}

CommandRegistration registration([](CLI::App& app) {
    auto options = std::make_shared<Options>();
    CLI::App* cmd =
        app.add_subcommand("rfnet", "talk to a radio base station over a device or TCP");
    AddLineOptions(*cmd, options->line, 9600, COM_PORT_COUNT - 1);
    cmd->add_flag("--force", options->force,
                  "send a host rate other than 1200, 2400, 4800, 9600, 19200, 38400");
    cmd->add_option("--limit", options->limit, "sends of one frame, 0..10")
        ->check(CLI::Range(0, 10));
    cmd->add_option("--buffers", options->bufferSize, "send and receive buffer bytes")
        ->check(CLI::Range(64, 65535));
    cmd->add_flag("--get-config", options->getConfig, "read the base station's configuration");
    cmd->add_option("--set-config", options->setConfig,
                    "KEY=VALUE, KEY a name listed below or its number 1..17, repeatable");
    cmd->add_option("--get-radio", options->radios, "read radio 0 or 1's settings")
        ->check(CLI::Range(0, 1));
    cmd->add_option("--set-radio", options->setRadio, "RADIO,PARAM,VALUE, repeatable");
    cmd->add_option("--msg", options->messages, "TERMINAL:TEXT, a message to terminal 0..63");
    cmd->add_option("--ping", options->pings, "ping terminal 0..63")->check(CLI::Range(0, 63));
    cmd->add_option("--term-info", options->termInfo, "terminal information 0..63")
        ->check(CLI::Range(0, 63));
    cmd->add_option("--term-clear", options->termClear, "clear terminal information 0..63")
        ->check(CLI::Range(0, 63));
    cmd->add_option("--rep-info", options->repInfo, "repeater information 0..31")
        ->check(CLI::Range(0, 31));
    cmd->add_option("--rep-clear", options->repClear, "clear repeater information 0..31")
        ->check(CLI::Range(0, 31));
    cmd->add_option("--listen", options->listen, "seconds to print incoming texts (Ctrl-C stops)");
    std::string keys;
    for (int i = 0; i < 17; ++i)
        keys += (i % 6 == 0 ? "\n  " : ", ") + std::to_string(i + 1) + " " + kConfigKeys[i];
    cmd->footer("--set-config keys (Repeat and DebugFlags travel in base 2):" + keys +
                "\n\nExample:\n  dirir rfnet /dev/ttyUSB0 -b 19200 --get-config --msg 7:hello "
                "--listen 10\n\n" +
                kExitStatusText);
    cmd->callback([options] {
        Check(*options);
        std::exit(RunRfnet(*options));
    });
});

// The simulated base station on a pty, left at 9600 while the link opens at
// 19200: the open has to hunt for it.
int Demo() {
    sim::PtyPair pty;
    if (!pty.Ok()) {
        std::printf("no pty available\n");
        return 1;
    }
    sim::BaseStation base(9600);
    base.SetVersion("SimBase 1.0");
    sim::SimTerminal echo;
    echo.echo = true;
    base.AddTerminal(7, echo);
    sim::SimTerminal away;
    away.reachable = false;
    base.AddTerminal(9, away);
    if (!base.Start(pty)) return 1;
    const int32_t port = 60;
    if (int32_t rc = ComSetDevice(port, pty.SlavePath().c_str())) return rc;
    std::printf("base station on %s at %d bit/s; opening the link at 19200\n",
                pty.SlavePath().c_str(), base.Rate());
    int32_t rc = RFnetOpen(port, 19200, 2048, 2048, 3);
    std::printf("RFnetOpen -> %d (base station now at %d bit/s)\n", rc, base.Rate());
    if (rc != 0) return 1;
    char version[RFNET_VERSION_SIZE] = "";
    std::printf("RFnetGetResult -> %d: \"%s\"\n", RFnetGetResult(port, version), version);

    int failures = 0;
    auto expect = [&](int32_t queued, const char* what, int32_t kind) {
        if (queued != 0 || ShowResult(port, what) != kind) ++failures;
    };
    expect(RFnetSetConfig(port, RFNET_KEY_NETID, 12), "set NetId=12", RFNET_KIND_CP);
    expect(RFnetSetConfig(port, RFNET_KEY_REPEAT, 5), "set Repeat=5 (101 in base 2)",
           RFNET_KIND_CP);
    expect(RFnetGetConfig(port), "get configuration", RFNET_KIND_VP);
    expect(RFnetGetRadioConfig(port, 1), "radio 1", RFNET_KIND_VR);
    expect(RFnetTxMsg(port, 7, "hello \"7\"\r", 10), "message to 7", RFNET_KIND_TM);
    expect(RFnetTxMsg(port, 9, "anyone?", 7), "message to 9", RFNET_KIND_TM);
    expect(RFnetTxPing(port, 7, "", 0), "ping 7", RFNET_KIND_TP);
    expect(RFnetTermInfo(port, 7), "terminal info 7", RFNET_KIND_RTS);
    expect(RFnetTermInfo(port, 0), "terminal info 0", RFNET_KIND_RTS);
    expect(RFnetRepInfo(port, 2), "repeater info 2", RFNET_KIND_RRS);
    base.RaiseEvent(3, 7);
    // MT + RM (echo) for 7, ETM for 9, PR for the ping, EV.
    int seen = 0;
    for (int i = 0; i < 100 && seen < 5; ++i) {
        seen += PrintIncoming(port);
        if (seen < 5) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (seen < 5) {
        std::printf("only %d incoming texts\n", seen);
        ++failures;
    }
    std::vector<std::string> got = base.TerminalReceived(7);
    std::printf("terminal 7 received %zu message(s)%s\n", got.size(),
                !got.empty() && got[0] == "hello \"7\"\r" ? ", byte for byte" : "");
    if (got.empty() || got[0] != "hello \"7\"\r") ++failures;
    std::printf("RFnetClose -> %d\n", RFnetClose(port));
    ComSetDevice(port, "");
    base.Stop();
    return failures;
}

DemoRegistration demo(60, "radio link: rate hunt, configuration, messages and events", Demo);

}  // namespace
}  // namespace dirir::tool
