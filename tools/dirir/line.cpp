// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "line.h"

#include <cerrno>

#include "DIRir32.h"
#include "speak.h"
#include "tool_parse.h"

namespace dirir::tool {

// Turns a command's line options into a bound port index, in a fixed order. AddLineOptions
// registers the options, parsing fills LineOptions, CheckLine validates them and resolves either
// path or host and tcpPort, and BindLine hands the result to the port layer. From CheckLine on, an
// empty path is the mark of a TCP line, and LineName, BindLine and OpenFailureReason branch on it.
// Usage mistakes are thrown as UsageError, while port-layer failures come back as result codes.
void AddLineOptions(CLI::App& command, LineOptions& o, int32_t defaultRate, int32_t maxPort,
                    bool withPositional) {
    // Set before the options are added, so a default captured at registration is this command's
    // rate, not the struct's 9600.
    o.rate = defaultRate;
    if (withPositional)
        command.add_option("LINE", o.positional, "serial device or pty of the line (or use -d)")
            ->capture_default_str();
    auto* device = command.add_option("-d,--device", o.device, "serial device or pty path");
    auto* tcp = command.add_option("--tcp", o.tcp, "HOST:PORT of a line carried over TCP");
    // The positional is left out of this exclusion because beside -d or --tcp it may be the FILE;
    // CheckLine sorts that out.
    device->excludes(tcp);
    tcp->excludes(device);
    command.add_option("-b,--rate", o.rate, "line rate in bit/s");
    command
        .add_option("--port", o.port,
                    "port index the line is bound to (0.." + std::to_string(maxPort) + ")")
        ->check(CLI::Range(0, maxPort));
}

void CheckLine(LineOptions& o, std::string* file) {
    // A lone argument lands in positional even when it is meant as FILE. With "-d PATH a b" both
    // are filled, nothing is moved, and the count below refuses the two lines.
    if (file != nullptr && file->empty() && !o.positional.empty() &&
        (!o.device.empty() || !o.tcp.empty())) {
        *file = o.positional;  // "-d PATH FILE": the one argument is the file
        // Cleared so the file name is not counted as a second line in named.
        o.positional.clear();
    }
    if (file != nullptr && file->empty() && !o.positional.empty())
        throw UsageError(
            "no line named: give LINE and FILE, or -d PATH or --tcp HOST:PORT with FILE");
    if (file != nullptr && file->empty()) throw UsageError("FILE is required");
    const int named = !o.positional.empty() + !o.device.empty() + !o.tcp.empty();
    if (named == 0)
        throw UsageError("no line named: give the device (LINE or -d PATH) or --tcp HOST:PORT");
    if (named > 1)
        throw UsageError(
            "name the line once: LINE, -d PATH and --tcp HOST:PORT exclude each other");
    if (o.rate <= 0) throw UsageError("-b/--rate wants a rate above 0 bit/s");
    if (!o.tcp.empty()) {
        std::string error;
        if (!ParseTcpAddress(o.tcp, o.host, o.tcpPort, error))
            throw UsageError("--tcp " + o.tcp + " " + error);
        // The other functions read an empty path as TCP, so it must not keep an old device.
        o.path.clear();
    } else {
        // Exactly one of the two is filled here, since named is 1 and tcp is empty, so path is not
        // empty.
        o.path = o.positional.empty() ? o.device : o.positional;
    }
}

std::string LineName(const LineOptions& o) {
    return o.path.empty() ? o.host + ":" + std::to_string(o.tcpPort) : o.path;
}

int32_t BindLine(const LineOptions& o) {
    int32_t rc;
    if (o.path.empty()) {
        rc = ComSetAddress(o.port, COM_ADDRESS_TCP, o.host.c_str(), o.tcpPort);
        Trace("ComSetAddress(" + std::to_string(o.port) + ", 10, \"" + o.host + "\", " +
                  std::to_string(o.tcpPort) + ")",
              rc);
    } else {
        rc = ComSetAddress(o.port, COM_ADDRESS_TCP, "", 0);  // serial, whatever was bound before
        if (rc == 0) rc = ComSetDevice(o.port, o.path.c_str());
        Trace("ComSetDevice(" + std::to_string(o.port) + ", \"" + o.path + "\")", rc);
    }
    if (rc != 0)
        Complain("cannot use " + LineName(o) + " on port index " + std::to_string(o.port),
                 ResultSentence(DIRIR_FAMILY_COM, rc));
    return rc;
}

// Goes from the most specific reason to the most general: the system's own error, then two known
// result codes, then the library's text for rc.
std::string OpenFailureReason(const LineOptions& o, int32_t family, int32_t rc) {
    char text[256] = "";
    const int32_t error = ComLastOpenError(o.port, text, sizeof text);
    // Tested before the general text, because the system's wording for ENOTTY speaks of an ioctl
    // and tells a user little.
    if (!o.path.empty() && error == ENOTTY) return "not a serial device";
    if (error > 0 && text[0] != '\0') return text;
    if (o.path.empty() && rc == COM_ERR_HOST)
        return "the host name " + o.host + " cannot be resolved";
    if (!o.path.empty() && rc == COM_ERR_DEVICE)
        return "the device refused the line settings (" + std::to_string(o.rate) + " bit/s, 8N1)";
    return ResultSentence(family, rc);
}

}  // namespace dirir::tool
