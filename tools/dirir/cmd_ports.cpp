// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// dirir ports: the serial ports present (port_list.h), with the port index
// that opens each one by default. Demo steps 10-11: a serial port over a pty pair and a
// port bound to a TCP listener on 127.0.0.1, driven through the Com... calls.
#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "DIRir32.h"
#include "command.h"
#include "port_list.h"
#include "pty_pair.h"
#include "speak.h"
#include "tcp_listener.h"

namespace dirir::tool {
namespace {

namespace fs = std::filesystem;

// Prints the serial devices found under /dev and runs two demo steps that drive the Com calls in a
// fixed order: bind a port index to an endpoint, open it, use it, close it. The listing matches
// names by prefix and sorts them by number, then adds the by-id links. In the demos every call's
// result goes through Session::Show, which prints it beside its meaning and counts a mismatch.
// Each demo returns that count, so 0 is success. The steps depend on one another, because queue
// contents and port state carry over from call to call.
const char* ComResultText(int32_t code) {
    switch (code) {
        case COM_ERR_DEVICE:
            return "bad port index, or the device refused";
        case COM_ERR_QUEUE_SIZE:
            return "queue size outside 16..65500";
        case COM_ERR_PORT_OPEN:
            return "port already open";
        case COM_ERR_NOT_OPEN:
            return "port not open";
        case COM_ERR_NO_MEMORY:
            return "no memory for the peek buffer";
        case COM_ERR_NO_DATA:
            return "nothing (or not enough) received";
        case COM_ERR_STATE:
            return "state other than 0 or 1";
        case COM_ERR_ARGUMENT:
            return "argument does not apply";
        case COM_ERR_READ:
            return "read failed";
        case COM_ERR_CLOSE:
            return "close failed";
        case COM_ERR_WRITE:
            return "write failed";
        case COM_ERR_LINE_CONTROL:
            return "line control failed";
        case COM_ERR_NO_SOCKET:
            return "no socket";
        case COM_ERR_HOST:
            return "host name not resolved";
        case COM_ERR_SOCKET:
            return "socket call failed (ComGetErrors has its errno)";
        default:
            return "";
    }
}

// ---------------------------------------------------------------- dirir ports

// The port index that opens a ttyS device by default, or -1.
long DefaultIndex(const std::string& name) {
    if (name.rfind("ttyS", 0) != 0 || name.size() == 4) return -1;
    for (std::size_t i = 4; i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9') return -1;
    const long n = std::strtol(name.c_str() + 4, nullptr, 10);
    return n < COM_PORT_COUNT ? n : -1;
}

// Links in /dev/serial/by-id naming each device.
std::vector<std::string> StableNames(const std::string& device) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/dev/serial/by-id", ec)) {
        std::error_code lec;
        if (fs::canonical(entry.path(), lec) == fs::path(device) && !lec)
            names.push_back(entry.path().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

int ListPorts(const std::string& sysfs) {
    const std::vector<SerialPortInfo> ports = ListSerialPorts(sysfs);
    for (const SerialPortInfo& p : ports) {
        std::printf("%s\n    description: %s\n", p.device.c_str(), p.description.c_str());
        if (!p.hardwareId.empty()) std::printf("    hardware id: %s\n", p.hardwareId.c_str());
        std::printf("    driver: %s (%s)\n", p.driver.empty() ? "none" : p.driver.c_str(),
                    p.subsystem.c_str());
        if (!p.manufacturer.empty()) std::printf("    manufacturer: %s\n", p.manufacturer.c_str());
        for (const std::string& link : StableNames(p.device))
            std::printf("    also: %s\n", link.c_str());
        if (const long index = DefaultIndex(p.name); index >= 0)
            std::printf("    dirir: -d %s, or port index %ld (COM%ld) by default\n",
                        p.device.c_str(), index, index + 1);
        else
            std::printf("    dirir: -d %s\n", p.device.c_str());
    }
    if (ports.empty()) std::printf("no serial ports found\n");
    return kExitOk;
}

CommandRegistration registration([](CLI::App& app) {
    CLI::App* ports = app.add_subcommand(
        "ports", "list the serial ports present: description, USB ids, driver, port index");
    auto sysfs = std::make_shared<std::string>("/sys");
    // Another sysfs tree, for the tests.
    ports->add_option("--sysfs", *sysfs, "read this sysfs tree")->group("");
    Describe(*ports, "dirir ports");
    ports->callback([sysfs] { std::exit(ListPorts(*sysfs)); });
});

// ---------------------------------------------------------------- demo

// Prints a call and its result; counts a result other than the expected one.
struct Session {
    int failures = 0;
    // The Com call has already run by the time this is entered; the call string is just a label.
    // Text is looked up for negative results alone, since results from 0 up are counts, bytes or
    // settings. The result is handed back so a caller can go on using it.
    int32_t Show(const char* call, int32_t rc, int32_t expected) {
        const char* text = rc < 0 ? ComResultText(rc) : "";
        std::printf("  %-44s -> %6d%s%s%s\n", call, rc, *text ? "  (" : "", text, *text ? ")" : "");
        if (rc != expected) {
            std::printf("     expected %d\n", expected);
            ++failures;
        }
        return rc;
    }
};

// Bytes outside 32..126 become dots, one for one, so the length is kept and an unexpected control
// byte still spoils a comparison with the wanted text.
std::string Printable(const std::vector<uint8_t>& bytes) {
    std::string s;
    for (uint8_t b : bytes) s += (b >= 32 && b < 127) ? static_cast<char>(b) : '.';
    return s;
}

// Reads what the far end got within a short wait.
std::vector<uint8_t> FarEndReads(int fd, size_t n) {
    // Each empty or failed read costs a 5 ms sleep, so 200 rounds wait about 1 s, provided read
    // returns at once when nothing is there. The result may be shorter than n after a timeout, or
    // longer if more had arrived.
    std::vector<uint8_t> got;
    for (int i = 0; i < 200 && got.size() < n; ++i) {
        uint8_t buf[256];
        ssize_t r = read(fd, buf, sizeof buf);
        if (r > 0)
            got.insert(got.end(), buf, buf + r);
        else
            usleep(5000);
    }
    return got;
}

// Polls for about 2 s (400 times 5 ms). An error code is negative and so counts as not yet
// arrived. The demos ignore the result because the ComGetnRx check that follows shows any
// shortfall.
bool WaitArrived(int32_t port, int32_t n) {
    for (int i = 0; i < 400; ++i) {
        if (ComGetnRx(port) >= n) return true;
        usleep(5000);
    }
    return false;
}

int SerialDemo() {
    constexpr int32_t p = 0;
    sim::PtyPair pty;
    if (!pty.Ok()) {
        std::printf("  no pty available\n");
        return 1;
    }
    Session s;
    std::printf("  port %d (COM1) bound to the pty slave %s\n", p, pty.SlavePath().c_str());
    s.Show("ComSetDevice(0, <pty slave>)", ComSetDevice(p, pty.SlavePath().c_str()), 0);
    s.Show("ComGetConfig(0, 1)  closed", ComGetConfig(p, 1), 0);
    // The last two arguments are the transmit and receive queue sizes. 15 is one below the lowest
    // size accepted, and the refused open must leave the port closed for the next one to succeed.
    s.Show("ComOpen(0, 9600, 8, 1, 0, 0, 0, 15, 512)", ComOpen(p, 9600, 8, 1, 0, 0, 0, 15, 512),
           -8);
    s.Show("ComOpen(0, 9600, 8, 1, 0, 0, 0, 256, 512)", ComOpen(p, 9600, 8, 1, 0, 0, 0, 256, 512),
           0);
    s.Show("ComOpen again", ComOpen(p, 9600, 8, 1, 0, 0, 0, 256, 512), -10);
    // Pairs of item number and expected value. Items 2 to 9 must still match the first successful
    // open, with 512 for receive and 256 for transmit, which shows that the refused second open
    // changed nothing. Item 10 does not exist and gives -17.
    const int32_t items[][2] = {{1, 1}, {2, 9600}, {3, 8},   {4, 1},   {5, 0},
                                {6, 0}, {7, 0},    {8, 512}, {9, 256}, {10, -17}};
    for (const auto& item : items) {
        char call[48];
        std::snprintf(call, sizeof call, "ComGetConfig(0, %d)", item[0]);
        s.Show(call, ComGetConfig(p, item[0]), item[1]);
    }
    s.Show("ComConfig(0, 19200, 8, 1, 0, 0, 0)", ComConfig(p, 19200, 8, 1, 0, 0, 0), 0);
    std::printf("  the device now runs at %d bit/s\n", pty.SlaveRate());

    s.Show("ComSetRTS(0, 1)", ComSetRTS(p, 1), 0);
    s.Show("ComSetDTR(0, 1)", ComSetDTR(p, 1), 0);
    s.Show("ComSetDTR(0, 2)", ComSetDTR(p, 2), -15);
    s.Show("ComGetCTS(0)  (a pty has no modem lines)", ComGetCTS(p), 0);
    s.Show("ComGetDCD(0)", ComGetDCD(p), 0);

    s.Show("ComRxChar(0)  nothing received", ComRxChar(p), -14);
    const char hello[] = "HELLO";
    if (write(pty.MasterFd(), hello, 5) != 5) ++s.failures;
    // The bytes reach the receive queue some time after the write; without this wait the count
    // below could still be under 5.
    WaitArrived(p, 5);
    std::printf("  far end sent \"HELLO\"\n");
    s.Show("ComGetnRx(0)", ComGetnRx(p), 5);
    s.Show("ComGetfRx(0)", ComGetfRx(p), 512 - 5);
    uint8_t buf[16] = {};
    // A read takes the full amount or nothing. Asking for 6 with 5 queued must leave them in
    // place, as the next two reads then get 'H' and "ELLO".
    s.Show("ComRxData(0, buf, 6)  one short", ComRxData(p, buf, 6), -14);
    s.Show("ComRxChar(0)", ComRxChar(p), 'H');
    s.Show("ComRxData(0, buf, 4)", ComRxData(p, buf, 4), 0);
    std::printf("  got \"H%.4s\"\n", reinterpret_cast<char*>(buf));

    const uint8_t ping[] = {'P', 'I', 'N', 'G'};
    s.Show("ComTxData(0, \"PING\", 4)", ComTxData(p, ping, 4), 0);
    // Only the low byte goes out: 0x141 is sent as 0x41, 'A', so the far end must hold "PINGA".
    s.Show("ComTxChar(0, 0x141)", ComTxChar(p, 0x141), 0);
    std::vector<uint8_t> far = FarEndReads(pty.MasterFd(), 5);
    std::printf("  far end got \"%s\"\n", Printable(far).c_str());
    if (Printable(far) != "PINGA") ++s.failures;
    // Checked after the far end has read its bytes, so the transmit queue has had time to drain
    // and its full 256 bytes are free.
    s.Show("ComGetnTx(0)", ComGetnTx(p), 0);
    s.Show("ComGetfTx(0)", ComGetfTx(p), 256);
    s.Show("ComGetErrors(0)", ComGetErrors(p), 0);
    s.Show("ComSetBREAK(0, 1)", ComSetBREAK(p, 1), 0);
    s.Show("ComSetBREAK(0, 0)", ComSetBREAK(p, 0), 0);
    s.Show("ComClearTxRx(0)", ComClearTxRx(p), 0);
    s.Show("ComClose(0)", ComClose(p), 0);
    s.Show("ComGetConfig(0, 1)", ComGetConfig(p, 1), 0);
    s.Show("ComRxChar(0)  closed", ComRxChar(p), -11);
    s.Show("ComGetnRx(384)", ComGetnRx(384), -2);
    ComSetDevice(p, "");
    return s.failures;
}

int TcpDemo() {
    constexpr int32_t p = 1;
    sim::TcpListener listener;
    if (!listener.Ok()) {
        std::printf("  cannot listen on 127.0.0.1\n");
        return 1;
    }
    Session s;
    std::printf("  port %d bound to 127.0.0.1:%u\n", p, listener.Port());
    s.Show("ComSetAddress(1, 2, \"127.0.0.1\", port)",
           ComSetAddress(p, 2, "127.0.0.1", listener.Port()), -17);
    s.Show("ComSetAddress(1, 10, \"127.0.0.1\", port)",
           ComSetAddress(p, COM_ADDRESS_TCP, "127.0.0.1", listener.Port()), 0);
    s.Show("ComOpen(1, ..., 256, 256)", ComOpen(p, 9600, 8, 1, 0, 0, 0, 256, 256), 0);
    // The open above can succeed before this call because the system completes a TCP connection
    // while it waits in the listener's backlog. That lets one thread play both ends.
    int peer = listener.Accept(2000);
    if (peer < 0) {
        std::printf("  the listener saw no connection\n");
        ComClose(p);
        return 1;
    }
    // Serial settings do not apply to a TCP port and give -17, whereas the modem line calls below
    // are accepted and give 0.
    s.Show("ComGetConfig(1, 1)  TCP", ComGetConfig(p, 1), -17);
    s.Show("ComConfig(1, 9600, ...)  TCP", ComConfig(p, 9600, 8, 1, 0, 0, 0), -17);
    s.Show("ComSetDTR(1, 1)  nothing to do", ComSetDTR(p, 1), 0);
    s.Show("ComGetCTS(1)", ComGetCTS(p), 0);
    s.Show("ComGetnRx(1)  nothing yet", ComGetnRx(p), 0);
    const char text[] = "over TCP";
    if (write(peer, text, 8) != 8) ++s.failures;
    WaitArrived(p, 8);
    std::printf("  peer sent \"over TCP\"\n");
    s.Show("ComGetnRx(1)", ComGetnRx(p), 8);
    s.Show("ComGetfRx(1)", ComGetfRx(p), 248);
    uint8_t buf[16] = {};
    s.Show("ComRxData(1, buf, 9)  one short", ComRxData(p, buf, 9), -14);
    s.Show("ComRxData(1, buf, 8)", ComRxData(p, buf, 8), 0);
    std::printf("  got \"%.8s\"\n", reinterpret_cast<char*>(buf));
    const uint8_t reply[] = {'A', 'C', 'K'};
    s.Show("ComTxData(1, \"ACK\", 3)", ComTxData(p, reply, 3), 0);
    std::vector<uint8_t> far = FarEndReads(peer, 3);
    std::printf("  peer got \"%s\"\n", Printable(far).c_str());
    if (Printable(far) != "ACK") ++s.failures;
    s.Show("ComGetErrors(1)", ComGetErrors(p), 0);
    s.Show("ComClose(1)", ComClose(p), 0);
    close(peer);

    // With nobody listening on the port any more, the system refuses the next connection, which
    // provokes the socket error wanted below.
    listener.Close();
    std::printf("  the listener is gone\n");
    s.Show("ComOpen(1, ...)  refused", ComOpen(p, 9600, 8, 1, 0, 0, 0, 256, 256), -24);
    // ComGetErrors still answers on a port whose open failed, returning the errno of the socket
    // call. ComClearErrors needs an open port and gives -11.
    int32_t err = s.Show("ComGetErrors(1)  closed port", ComGetErrors(p), ECONNREFUSED);
    std::printf("  socket error %d: %s\n", err, std::strerror(err));
    s.Show("ComClearErrors(1)  closed port", ComClearErrors(p), -11);
    s.Show("ComSetAddress(1, 10, \"\", 0)  serial again", ComSetAddress(p, COM_ADDRESS_TCP, "", 0),
           0);
    return s.failures;
}

DemoRegistration serialDemo(10, "ports: a serial port on a pty pair", SerialDemo);
DemoRegistration tcpDemo(11, "ports: a TCP port on 127.0.0.1", TcpDemo);

}  // namespace
}  // namespace dirir::tool
