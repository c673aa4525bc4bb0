// `dirir rfnet`: open a radio link on a device or a TCP address, show the
// base station's version, run the actions given and print what arrives.
// The demo step runs the whole client against the simulated base station.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "DIRir32.h"
#include "base_station.h"
#include "command.h"
#include "common/platform.h"
#include "printable.h"
#include "pty_pair.h"

namespace dirir::tool {
namespace {

const char* KindName(int32_t kind) {
    static const char* names[] = {"?",   "RV", "TM", "TP", "CP", "VP",  "RTS", "ITS", "RRS",
                                  "IRS", "CR", "VR", "RM", "MT", "ETM", "PR",  "ETP", "EV"};
    return kind >= 1 && kind <= 17 ? names[kind] : "no reply";
}

// Waits for the reply to the command just queued and prints it.
int32_t ShowResult(int32_t port, const char* what) {
    int32_t kind = RFnetWaitResult(port);
    union {
        char version[RFNET_VERSION_SIZE];
        RFnetTxReplyRec tx;
        RFnetConfigRec config;
        RFnetTermInfoRec term;
        RFnetRepInfoRec rep;
        RFnetRadioConfigRec radio;
    } r;
    std::memset(&r, 0, sizeof r);
    int32_t rc = kind > 0 ? RFnetGetResult(port, &r) : kind;
    std::printf("%-22s -> %d (%s)", what, rc, KindName(rc));
    switch (rc) {
        case RFNET_KIND_RV:
            std::printf(": \"%s\"", r.version);
            break;
        case RFNET_KIND_TM:
        case RFNET_KIND_TP:
            std::printf(": terminal %d, ref %u", r.tx.terminal, r.tx.ref);
            break;
        case RFNET_KIND_VP:
            std::printf(
                ": NetId=%d TxRetries=%d HostRate=%d NetRate=%d Repeat=%d DebugFlags=%d "
                "Switches=%d (link %d bit/s, buffers %d/%d)",
                r.config.NetId, r.config.TxRetries, r.config.HostRate, r.config.NetRate,
                r.config.Repeat, r.config.DebugFlags, r.config.Switches, r.config.rate,
                r.config.txSize, r.config.rxSize);
            break;
        case RFNET_KIND_RTS:
            std::printf(": terminal %d values %d,%d,%d,%d,%d,%d bits %d, %d,%d,%d,%d",
                        r.term.number, r.term.value1, r.term.value2, r.term.value3, r.term.value4,
                        r.term.value5, r.term.value6, r.term.bits, r.term.value7, r.term.value8,
                        r.term.value9, r.term.value10);
            break;
        case RFNET_KIND_RRS:
            std::printf(": repeater %d values %d,%d,%d,%d,%d,%d,%d last %d", r.rep.number,
                        r.rep.value1, r.rep.value2, r.rep.value3, r.rep.value4, r.rep.value5,
                        r.rep.value6, r.rep.value7, r.rep.last);
            break;
        case RFNET_KIND_VR:
            std::printf(": radio %d params %d,%d,%d,%d,%d,%d,%d,%d", r.radio.radio, r.radio.param1,
                        r.radio.param2, r.radio.param3, r.radio.param4, r.radio.param5,
                        r.radio.param6, r.radio.param7, r.radio.param8);
            break;
        default:
            break;
    }
    std::printf("\n");
    return rc;
}

// Message bytes as printable text: others (and the backslash) as \xHH.
std::string Printable(const uint8_t* data, int32_t count) {
    return EscapedText(data, count > 0 ? static_cast<size_t>(count) : 0, "\\");
}

// Prints every text waiting in the receive buffer; returns how many.
int PrintIncoming(int32_t port) {
    int printed = 0;
    while (RFnetRxMsgBytes(port) >= 0) {
        RFnetRxMsgRec m;
        std::memset(&m, 0, sizeof m);
        int32_t kind = RFnetRxMsg(port, &m);
        ++printed;
        switch (kind) {
            case RFNET_KIND_RM:
                std::printf("  incoming RM: terminal %d, info %d, %d bytes \"%s\"\n", m.terminal,
                            m.info, m.count, Printable(m.data, m.count).c_str());
                break;
            case RFNET_KIND_MT:
            case RFNET_KIND_ETM:
                std::printf("  incoming %s: terminal %d, ref %d\n", KindName(kind), m.terminal,
                            m.info);
                break;
            case RFNET_KIND_PR:
            case RFNET_KIND_ETP:
                std::printf("  incoming %s: terminal %d, ref %d, %d\n", KindName(kind), m.terminal,
                            m.info, m.extra);
                break;
            case RFNET_KIND_EV:
                std::printf("  incoming EV: event %d, terminal %d\n", m.event, m.terminal);
                break;
            default:
                std::printf("  incoming text of no known kind (%d)\n", kind);
                break;
        }
    }
    return printed;
}

struct Options {
    std::string device;
    std::string tcp;
    int port = 0;
    int rate = 19200;
    int limit = 3;
    int bufferSize = 4096;
    bool getConfig = false;
    std::vector<std::string> setConfig;
    std::vector<int> radios;
    std::vector<std::string> setRadio;
    std::vector<std::string> messages;
    std::vector<int> pings;
    std::vector<int> termInfo, termClear, repInfo, repClear;
    double listen = 0;
};

int KeyNumber(const std::string& name) {
    static const char* keys[] = {
        "NetId",      "TxRetries",  "TimeoutAck", "TimeoutPong", "Radio0",      "Radio1",
        "HostMode",   "HostEcho",   "HostProt",   "HostRate",    "HostTimeout", "HostRetries",
        "NetRetries", "NetTimeout", "NetRate",    "Repeat",      "DebugFlags"};
    for (int i = 0; i < 17; ++i)
        if (strcasecmp(name.c_str(), keys[i]) == 0) return i + 1;
    return std::atoi(name.c_str());
}

int RunRfnet(const Options& o) {
    int32_t rc = 0;
    if (!o.tcp.empty()) {
        std::size_t colon = o.tcp.rfind(':');
        if (colon == std::string::npos) {
            std::fprintf(stderr, "--tcp wants HOST:PORT\n");
            return 2;
        }
        std::string host = o.tcp.substr(0, colon);
        rc = ComSetAddress(o.port, COM_ADDRESS_TCP, host.c_str(),
                           std::atoi(o.tcp.c_str() + colon + 1));
        if (rc != 0) std::printf("ComSetAddress -> %d\n", rc);
    } else if (!o.device.empty()) {
        rc = ComSetDevice(o.port, o.device.c_str());
        if (rc != 0) std::printf("ComSetDevice -> %d\n", rc);
    }
    if (rc != 0) return 1;
    rc = RFnetOpen(o.port, o.rate, o.bufferSize, o.bufferSize, o.limit);
    std::printf("RFnetOpen(port %d, %d bit/s) -> %d\n", o.port, o.rate, rc);
    if (rc != 0) return 1;
    char version[RFNET_VERSION_SIZE] = "";
    RFnetGetResult(o.port, version);
    std::printf("base station version: \"%s\"\n", version);

    int failures = 0;
    auto check = [&](int32_t queued, const std::string& what) {
        if (queued != 0) {
            std::printf("%-22s -> %d\n", what.c_str(), queued);
            ++failures;
            return;
        }
        if (ShowResult(o.port, what.c_str()) < 0) ++failures;
    };
    for (const std::string& item : o.setConfig) {
        std::size_t eq = item.find('=');
        int key = KeyNumber(item.substr(0, eq));
        long value = eq == std::string::npos ? 0 : std::strtol(item.c_str() + eq + 1, nullptr, 0);
        check(RFnetSetConfig(o.port, key, int32_t(value)), "set " + item);
    }
    if (o.getConfig) check(RFnetGetConfig(o.port), "get configuration");
    for (int radio : o.radios)
        check(RFnetGetRadioConfig(o.port, radio), "radio " + std::to_string(radio));
    for (const std::string& item : o.setRadio) {
        int radio = 0, param = 0, value = 0;
        if (std::sscanf(item.c_str(), "%d,%d,%d", &radio, &param, &value) != 3) {
            std::printf("--set-radio wants RADIO,PARAM,VALUE\n");
            ++failures;
            continue;
        }
        check(RFnetSetRadioConfig(o.port, radio, param, value), "set radio " + item);
    }
    for (const std::string& item : o.messages) {
        std::size_t colon = item.find(':');
        int terminal = std::atoi(item.c_str());
        std::string text = colon == std::string::npos ? "" : item.substr(colon + 1);
        check(RFnetTxMsg(o.port, terminal, text.data(), int32_t(text.size())), "message " + item);
    }
    for (int t : o.pings) check(RFnetTxPing(o.port, t, "", 0), "ping " + std::to_string(t));
    for (int t : o.termInfo) check(RFnetTermInfo(o.port, t), "terminal info " + std::to_string(t));
    for (int t : o.termClear)
        check(RFnetTermInfoClear(o.port, t), "clear terminal " + std::to_string(t));
    for (int t : o.repInfo) check(RFnetRepInfo(o.port, t), "repeater info " + std::to_string(t));
    for (int t : o.repClear)
        check(RFnetRepInfoClear(o.port, t), "clear repeater " + std::to_string(t));

    uint32_t until = TickCount() + uint32_t(o.listen * 1000);
    do {
        PrintIncoming(o.port);
        if (o.listen > 0) SleepMs(50);
    } while (o.listen > 0 && int32_t(until - TickCount()) > 0);
    PrintIncoming(o.port);
    std::printf("RFnetClose -> %d\n", RFnetClose(o.port));
    return failures == 0 ? 0 : 1;
}

CommandRegistration registration([](CLI::App& app) {
    auto options = std::make_shared<Options>();
    CLI::App* cmd =
        app.add_subcommand("rfnet", "talk to a radio base station over a device or TCP");
    cmd->add_option("--device", options->device, "serial device or pty path");
    cmd->add_option("--tcp", options->tcp, "HOST:PORT of a base station on TCP");
    cmd->add_option("--port", options->port, "port index 0..383 to use")->capture_default_str();
    cmd->add_option("--rate", options->rate, "line rate")->capture_default_str();
    cmd->add_option("--limit", options->limit, "transmission limit 0..10")->capture_default_str();
    cmd->add_option("--buffers", options->bufferSize, "send and receive buffer bytes")
        ->capture_default_str();
    cmd->add_flag("--get-config", options->getConfig, "read the base station's configuration");
    cmd->add_option("--set-config", options->setConfig, "KEY=VALUE (name or number 1..17)");
    cmd->add_option("--get-radio", options->radios, "read radio 0 or 1's settings");
    cmd->add_option("--set-radio", options->setRadio, "RADIO,PARAM,VALUE");
    cmd->add_option("--msg", options->messages, "TERMINAL:TEXT, a message to a terminal");
    cmd->add_option("--ping", options->pings, "ping a terminal");
    cmd->add_option("--term-info", options->termInfo, "terminal information 0..63");
    cmd->add_option("--term-clear", options->termClear, "clear terminal information 0..63");
    cmd->add_option("--rep-info", options->repInfo, "repeater information 0..31");
    cmd->add_option("--rep-clear", options->repClear, "clear repeater information 0..31");
    cmd->add_option("--listen", options->listen, "seconds to print incoming texts");
    cmd->callback([options] { std::exit(RunRfnet(*options)); });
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
    expect(RFnetSetConfig(port, RFNET_KEY_REPEAT, 5), "set Repeat=101", RFNET_KIND_CP);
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
        if (seen < 5) SleepMs(20);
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
