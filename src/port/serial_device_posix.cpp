// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The serial device on Linux termios (serial_device.h). The device is opened non-blocking and
// exclusive, set raw with no time-outs (reads only ever ask for bytes that
// have arrived), and any rate is passed through termios2 BOTHER.
//
// Driver status: FIONREAD / TIOCOUTQ give the two queue counts; the line-error
// flags come from growth of the TIOCGICOUNT counters. A device without those
// counters (a pty) reports no line errors, which is not a failure. Likewise a
// device without modem lines (a pty) reads every line as off and takes DTR/RTS
// changes as done.
//
// <asm/termbits.h> (for termios2) cannot live beside <termios.h>, so this file
// uses the ioctls that tcflush / tcflow / tcsendbreak wrap.
#include <asm/termbits.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "port/port_table.h"
#include "port/serial_device.h"
#include "port/serial_write_limit.h"

namespace dirir {
namespace {

constexpr cc_t kXon = 17;
constexpr cc_t kXoff = 19;
constexpr unsigned kPtySlaveMajor = 136;  // Unix98 pty slaves: majors 136..143

int Fd(const ComPort& p) {
    return static_cast<int>(p.serial.handle);
}

bool ReadCounters(int fd, uint32_t (&counts)[kDriverCounters]) {
    serial_icounter_struct ic{};
    if (ioctl(fd, TIOCGICOUNT, &ic) != 0) return false;
    counts[kCountRxOver] = static_cast<uint32_t>(ic.buf_overrun);
    counts[kCountOverrun] = static_cast<uint32_t>(ic.overrun);
    counts[kCountParity] = static_cast<uint32_t>(ic.parity);
    counts[kCountFrame] = static_cast<uint32_t>(ic.frame);
    counts[kCountBreak] = static_cast<uint32_t>(ic.brk);
    return true;
}

void CollectLineErrors(ComPort& p) {
    if (!p.serial.hasDriverCounters) return;
    uint32_t now[kDriverCounters];
    if (ReadCounters(Fd(p), now)) AddDriverCounts(p, now);
}

bool GetTermios(int fd, termios2& t) {
    return ioctl(fd, TCGETS2, &t) == 0;
}
bool SetTermios(int fd, const termios2& t) {
    return ioctl(fd, TCSETS2, &t) == 0;
}

bool CharacterSize(int32_t dataBits, tcflag_t& size) {
    switch (dataBits) {
        case 5:
            size = CS5;
            return true;
        case 6:
            size = CS6;
            return true;
        case 7:
            size = CS7;
            return true;
        case 8:
            size = CS8;
            return true;
        default:
            return false;
    }
}

bool ParityFlags(int32_t parity, tcflag_t& flags) {
    switch (parity) {
        case COM_PARITY_NONE:
            flags = 0;
            return true;
        case COM_PARITY_ODD:
            flags = PARENB | PARODD;
            return true;
        case COM_PARITY_EVEN:
            flags = PARENB;
            return true;
        case COM_PARITY_MARK:
            flags = PARENB | PARODD | CMSPAR;
            return true;
        case COM_PARITY_SPACE:
            flags = PARENB | CMSPAR;
            return true;
        default:
            return false;
    }
}

// The rate the driver is set to, from either rate encoding.
uint32_t RateOf(const termios2& t) {
    static constexpr struct {
        speed_t code;
        uint32_t rate;
    } kRates[] = {{B50, 50},         {B75, 75},         {B110, 110},        {B134, 134},
                  {B150, 150},       {B200, 200},       {B300, 300},        {B600, 600},
                  {B1200, 1200},     {B1800, 1800},     {B2400, 2400},      {B4800, 4800},
                  {B9600, 9600},     {B19200, 19200},   {B38400, 38400},    {B57600, 57600},
                  {B115200, 115200}, {B230400, 230400}, {B460800, 460800},  {B500000, 500000},
                  {B576000, 576000}, {B921600, 921600}, {B1000000, 1000000}};
    const speed_t code = t.c_cflag & CBAUD;
    if (code == BOTHER) return t.c_ospeed;
    for (const auto& r : kRates)
        if (r.code == code) return r.rate;
    return 0;
}

// Drivers round a rate to what their clock can make, and some fall back to
// another rate for one they cannot; a rate more than 3% off was refused.
bool RateTaken(uint32_t asked, uint32_t got) {
    const uint32_t diff = asked > got ? asked - got : got - asked;
    return static_cast<uint64_t>(diff) * 100 <= static_cast<uint64_t>(asked) * 3;
}

constexpr tcflag_t kFormatMask = CSIZE | CSTOPB | PARENB | PARODD | CMSPAR;

}  // namespace

// Linux has one switch (CRTSCTS) for both the CTS and the RTS handshake, so
// it is on when either direction asks for it.
int32_t DeviceSetLine(ComPort& p, const LineSettings& line) {
    termios2 t{};
    if (!GetTermios(Fd(p), t)) return COM_ERR_DEVICE;
    tcflag_t size = 0, parity = 0;
    if (line.rate <= 0 || !CharacterSize(line.dataBits, size) || !ParityFlags(line.parity, parity))
        return COM_ERR_DEVICE;
    const tcflag_t format = size | parity | (line.stopBits == 1 ? 0 : CSTOPB);
    t.c_cflag = (t.c_cflag & ~(kFormatMask | CBAUD | (CBAUD << IBSHIFT))) | format | BOTHER;
    t.c_ispeed = t.c_ospeed = static_cast<speed_t>(line.rate);

    const bool hadHandshake = (t.c_cflag & CRTSCTS) != 0;
    bool ctsOut = hadHandshake, rtsIn = hadHandshake;
    switch (line.txFlow) {
        case COM_FLOW_NONE:
            ctsOut = false;
            t.c_iflag &= ~IXON;
            break;
        case COM_FLOW_HARDWARE:
            ctsOut = true;
            t.c_iflag &= ~IXON;
            break;
        case COM_FLOW_XONXOFF:
            ctsOut = false;
            t.c_iflag |= IXON;
            break;
        default:
            break;  // left as it was
    }
    switch (line.rxFlow) {
        case COM_FLOW_NONE:
            rtsIn = false;
            t.c_iflag &= ~IXOFF;
            break;
        case COM_FLOW_HARDWARE:
            rtsIn = true;
            t.c_iflag &= ~IXOFF;
            break;
        case COM_FLOW_XONXOFF:
            rtsIn = false;
            t.c_iflag |= IXOFF;
            break;
        default:
            break;
    }
    if (ctsOut || rtsIn)
        t.c_cflag |= CRTSCTS;
    else
        t.c_cflag &= ~CRTSCTS;
    if (!SetTermios(Fd(p), t)) return COM_ERR_DEVICE;

    // The driver answers with what it really set; a changed format or a rate
    // it could not make means it refused.
    termios2 got{};
    if (!GetTermios(Fd(p), got)) return COM_ERR_DEVICE;
    if (!p.serial.isPty && (got.c_cflag & kFormatMask) != format) return COM_ERR_DEVICE;
    if (!RateTaken(static_cast<uint32_t>(line.rate), RateOf(got))) return COM_ERR_DEVICE;
    return COM_OK;
}

// Raw, no time-outs, no modem-control hang-ups, XON 17 / XOFF 19, parity
// checking exactly when there is parity.
int32_t DeviceSetRaw(ComPort& p, const LineSettings& line) {
    errno = 0;  // for DeviceKeepOpenError
    const int32_t parity = line.parity;
    termios2 t{};
    if (!GetTermios(Fd(p), t)) return COM_ERR_DEVICE;
    t.c_iflag &= ~(IGNBRK | BRKINT | IGNPAR | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC |
                   IXANY | IMAXBEL | INPCK);
    if (parity != COM_PARITY_NONE) t.c_iflag |= INPCK;
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag |= CREAD | CLOCAL;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    t.c_cc[VSTART] = kXon;
    t.c_cc[VSTOP] = kXoff;
    return SetTermios(Fd(p), t) ? COM_OK : COM_ERR_DEVICE;
}

void DeviceKeepOpenError(ComPort& p) {
    // A setting the driver did not take without failing a call: invalid.
    p.openError.store(errno ? errno : EINVAL);
}

// DTR (and RTS unless the driver handshakes with it) stay off until the
// caller raises them.
void DeviceLowerLines(ComPort& p) {
    int lines = TIOCM_DTR;
    if (p.serial.rxFlow == COM_FLOW_NONE || p.serial.rxFlow == COM_FLOW_XONXOFF) lines |= TIOCM_RTS;
    ioctl(Fd(p), TIOCMBIC, &lines);
}

// COM1 is the first UART, so index n is /dev/ttyS<n>.
void SerialDevicePath(const ComPort& p, int32_t port, char* out, std::size_t size) {
    if (p.serial.path[0] != '\0')
        std::snprintf(out, size, "%s", p.serial.path);
    else
        std::snprintf(out, size, "/dev/ttyS%d", static_cast<int>(port));
}

// Linux sizes its own queues: the two sizes only feed the free counts.
int32_t DeviceOpen(ComPort& p, int32_t port, int32_t, int32_t) {
    char path[kMaxDevicePathLength + 32];
    SerialDevicePath(p, port, path, sizeof path);
    int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        p.openError.store(errno);
        return COM_ERR_DEVICE;
    }
    // Unshared: TIOCEXCL keeps other openers out (but not root), the lock also
    // keeps out a second port index bound to the same device.
    if (ioctl(fd, TIOCEXCL) != 0) {
        p.openError.store(errno);
        close(fd);
        return COM_ERR_DEVICE;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        p.openError.store(errno == EWOULDBLOCK ? EBUSY : errno);  // held by another opener
        close(fd);
        return COM_ERR_DEVICE;
    }
    // A pty carries bytes, not characters on a line: it forces 8 bits without
    // parity whatever it is given, which is no refusal.
    struct stat st {};
    p.serial.isPty = fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) &&
                     major(st.st_rdev) >= kPtySlaveMajor && major(st.st_rdev) < kPtySlaveMajor + 8;
    p.serial.handle = fd;
    uint32_t counts[kDriverCounters];
    p.serial.hasDriverCounters = ReadCounters(fd, counts);
    for (int i = 0; i < kDriverCounters; ++i)
        p.serial.driverCounts[i].store(p.serial.hasDriverCounters ? counts[i] : 0);
    return COM_OK;
}

bool DeviceClose(ComPort& p) {
    const int fd = Fd(p);
    p.serial.handle = -1;
    // Pending output is dropped, not drained: close() would otherwise wait for
    // a line held by flow control (up to the driver's closing_wait).
    ioctl(fd, TCFLSH, TCIOFLUSH);
    ioctl(fd, TIOCNXCL);  // the tty may outlive us (a pty): let the next open in
    return close(fd) == 0;
}

// A hung-up tty refuses every request with EIO, so the receive count, which
// is always asked, also tells whether the device still answers.
bool DeviceStatus(ComPort& p, uint32_t* inQueue, uint32_t* outQueue) {
    CollectLineErrors(p);
    int in = 0, out = 0;
    if (ioctl(Fd(p), FIONREAD, &in) != 0) return false;
    if (outQueue && ioctl(Fd(p), TIOCOUTQ, &out) != 0) return false;
    if (inQueue) *inQueue = in < 0 ? 0 : static_cast<uint32_t>(in);
    if (outQueue) *outQueue = out < 0 ? 0 : static_cast<uint32_t>(out);
    return true;
}

namespace {

// Acts as if the peer had sent XON. TCOON only undoes our own TCOOFF; output
// held by a received XOFF restarts when IXON is switched off, so switch it off
// and on again.
void RestartOutput(int fd) {
    ioctl(fd, TCXONC, TCOON);
    termios2 t{};
    if (!GetTermios(fd, t) || !(t.c_iflag & IXON)) return;
    termios2 off = t;
    off.c_iflag &= ~IXON;
    if (SetTermios(fd, off)) SetTermios(fd, t);
}

}  // namespace

bool DevicePurge(ComPort& p, bool rx, bool tx) {
    if (ioctl(Fd(p), TCFLSH, rx && tx ? TCIOFLUSH : rx ? TCIFLUSH : TCOFLUSH) != 0) return false;
    if (tx) RestartOutput(Fd(p));
    return true;
}

// One read() of what has arrived (the descriptor is non-blocking). In raw
// mode without time-outs an empty queue reads as 0.
int32_t DeviceRead(ComPort& p, uint8_t* buffer, uint32_t n) {
    for (;;) {
        const ssize_t r = read(Fd(p), buffer, n);
        if (r >= 0) return static_cast<int32_t>(r);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return errno == EIO ? COM_ERR_DEVICE : COM_ERR_READ;
    }
}

namespace {

uint64_t NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u;
}

// How long a write may wait for room: the time the bytes queued in the driver
// need to drain at the line rate, plus the margin.
uint64_t StallLimitMs(int fd, int32_t rate) {
    int queued = 0;
    if (ioctl(fd, TIOCOUTQ, &queued) != 0 || queued < 0) queued = 0;
    return LineTimeMs(static_cast<uint64_t>(queued), rate) + kStallMarginMs;
}

// Runs until the system has taken every byte: the descriptor is non-blocking,
// so wait for room whenever the driver's queue is full. A line held for good
// would hang the caller (a worker, the tick thread) for ever, so a wait with
// no progress beyond the stall limit fails the write; bytes taken stay sent.
// A close of the port ends the wait too (ComClose waits for this call), so
// the wait goes in short slices.
constexpr int kWriteWaitSliceMs = 10;

}  // namespace

int32_t DeviceWrite(ComPort& p, const uint8_t* buffer, uint32_t n) {
    const int fd = Fd(p);
    size_t done = 0;
    uint64_t stalledSince = 0, limit = 0;
    while (done < n) {
        ssize_t w = write(fd, buffer + done, n - done);
        if (w > 0) {
            done += static_cast<size_t>(w);
            stalledSince = 0;
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const uint64_t now = NowMs();
            if (stalledSince == 0) {
                stalledSince = now;
                limit = StallLimitMs(fd, p.serial.rate);
            }
            const uint64_t waited = now - stalledSince;
            if (waited >= limit || p.closing.load()) break;
            const uint64_t left = limit - waited;
            pollfd pfd{fd, POLLOUT, 0};
            if (poll(&pfd, 1,
                     left > kWriteWaitSliceMs ? kWriteWaitSliceMs : static_cast<int>(left)) < 0 &&
                errno != EINTR)
                break;
            if (pfd.revents & POLLNVAL) break;
            continue;
        }
        break;
    }
    if (n > 0 && done == n) return COM_OK;
    return p.closing.load() ? COM_ERR_NOT_OPEN : COM_ERR_WRITE;
}

namespace {

// A driver without modem-control ioctls (a pty) answers ENOTTY or EINVAL.
bool NoModemLines() {
    return errno == ENOTTY || errno == EINVAL;
}

}  // namespace

int32_t DeviceModemLine(ComPort& p, ModemLine line) {
    int status = 0;
    if (ioctl(Fd(p), TIOCMGET, &status) != 0) return NoModemLines() ? 0 : int32_t{COM_ERR_DEVICE};
    int bit = 0;
    switch (line) {
        case ModemLine::kCts:
            bit = TIOCM_CTS;
            break;
        case ModemLine::kDsr:
            bit = TIOCM_DSR;
            break;
        case ModemLine::kRing:
            bit = TIOCM_RNG;
            break;
        case ModemLine::kCarrier:
            bit = TIOCM_CAR;
            break;
    }
    return (status & bit) ? 1 : 0;
}

int32_t DeviceLineControl(ComPort& p, LineControl control, bool on) {
    if (control == LineControl::kBreak)
        return ioctl(Fd(p), on ? TIOCSBRK : TIOCCBRK) == 0 ? COM_OK : COM_ERR_LINE_CONTROL;
    int bits = control == LineControl::kDtr ? TIOCM_DTR : TIOCM_RTS;
    if (ioctl(Fd(p), on ? TIOCMBIS : TIOCMBIC, &bits) == 0) return COM_OK;
    return NoModemLines() ? COM_OK : COM_ERR_LINE_CONTROL;
}

// poll() on the device beside the wake event.
WaitResult DeviceWaitRx(ComPort& p, const WakeEvent& wake, uint32_t milliseconds) {
    return WaitReadableOrWake(p.serial.handle, wake, milliseconds);
}

}  // namespace dirir
