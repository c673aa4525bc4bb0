// Serial back-end on Linux termios. The device is opened non-blocking and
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

#include <cstdlib>

#include "port/port_backend.h"
#include "port/port_table.h"
#include "port/serial_write_limit.h"

namespace dirir {
namespace {

constexpr cc_t kXon = 17;
constexpr cc_t kXoff = 19;
constexpr unsigned kPtySlaveMajor = 136;  // Unix98 pty slaves: majors 136..143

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
    if (!p.hasDriverCounters) return;
    uint32_t now[kDriverCounters];
    if (ReadCounters(p.device, now)) AddDriverCounts(p, now);
}

// True while the device still takes requests. A hung-up tty refuses every
// request with EIO, so the receive count stands for all of them.
bool DeviceAnswers(const ComPort& p) {
    int in = 0;
    return ioctl(p.device, FIONREAD, &in) == 0;
}

// One status query: collect the flags, then the two queue counts.
bool StatusQuery(ComPort& p, int* inQueue, int* outQueue) {
    CollectLineErrors(p);
    if (inQueue && ioctl(p.device, FIONREAD, inQueue) != 0) return false;
    if (outQueue && ioctl(p.device, TIOCOUTQ, outQueue) != 0) return false;
    return true;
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

// Rate, character format and the two flow-control directions. Linux has one
// switch (CRTSCTS) for both the CTS and the RTS handshake, so it is on when
// either direction asks for it.
int32_t ApplyLineSettings(ComPort& p, const LineSettings& line) {
    // Stored before the device is written: after a refusal ComGetConfig still
    // reports what was asked.
    p.rate = line.rate;
    p.dataBits = line.dataBits;
    p.stopBits = line.stopBits;
    p.parity = line.parity;
    p.txFlow = line.txFlow;
    p.rxFlow = line.rxFlow;

    termios2 t{};
    if (!GetTermios(p.device, t)) return COM_ERR_DEVICE;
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
    if (!SetTermios(p.device, t)) return COM_ERR_DEVICE;

    // The driver answers with what it really set; a changed format or a rate
    // it could not make means it refused.
    termios2 got{};
    if (!GetTermios(p.device, got)) return COM_ERR_DEVICE;
    if (!p.isPty && (got.c_cflag & kFormatMask) != format) return COM_ERR_DEVICE;
    if (!RateTaken(static_cast<uint32_t>(line.rate), RateOf(got))) return COM_ERR_DEVICE;
    return COM_OK;
}

// Raw, no time-outs, no modem-control hang-ups, XON 17 / XOFF 19, parity
// checking exactly when there is parity.
int32_t SetRawMode(ComPort& p, int32_t parity) {
    termios2 t{};
    if (!GetTermios(p.device, t)) return COM_ERR_DEVICE;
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
    return SetTermios(p.device, t) ? COM_OK : COM_ERR_DEVICE;
}

// DTR (and RTS unless the driver handshakes with it) stay off until the
// caller raises them.
void LowerControlLines(ComPort& p) {
    int lines = TIOCM_DTR;
    if (p.rxFlow == COM_FLOW_NONE || p.rxFlow == COM_FLOW_XONXOFF) lines |= TIOCM_RTS;
    ioctl(p.device, TIOCMBIC, &lines);
}

bool CloseDevice(int fd) {
    ioctl(fd, TIOCNXCL);  // the tty may outlive us (a pty): let the next open in
    return close(fd) == 0;
}

int32_t SerialOpen(ComPort& p, int32_t port, const LineSettings& line, int32_t txQueueSize,
                   int32_t rxQueueSize) {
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
    p.isPty = fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) >= kPtySlaveMajor &&
              major(st.st_rdev) < kPtySlaveMajor + 8;
    // Linux sizes its own queues: the two sizes only feed the free counts.
    p.device = fd;
    p.portIndex = port;
    p.txQueueSize = txQueueSize;
    p.rxQueueSize = rxQueueSize;
    p.lineErrors.store(0);
    uint32_t counts[kDriverCounters];
    p.hasDriverCounters = ReadCounters(fd, counts);
    for (int i = 0; i < kDriverCounters; ++i)
        p.driverCounts[i].store(p.hasDriverCounters ? counts[i] : 0);

    errno = 0;
    int32_t rc = SetRawMode(p, line.parity);
    if (rc == COM_OK) rc = ApplyLineSettings(p, line);
    if (rc != COM_OK) {
        // A setting the driver did not take without failing a call: invalid.
        p.openError.store(errno ? errno : EINVAL);
        CloseDevice(fd);
        p.device = -1;
        return rc;
    }
    LowerControlLines(p);
    p.open.store(1, std::memory_order_release);
    return COM_OK;
}

int32_t SerialClose(ComPort& p) {
    p.open.store(0, std::memory_order_release);
    const int fd = p.device;
    p.device = -1;
    // Pending output is dropped, not drained: close() would otherwise wait for
    // a line held by flow control (up to the driver's closing_wait).
    ioctl(fd, TCFLSH, TCIOFLUSH);
    return CloseDevice(fd) ? COM_OK : COM_ERR_CLOSE;
}

int32_t SerialConfig(ComPort& p, const LineSettings& line) {
    return ApplyLineSettings(p, line);
}

int32_t SerialGetnRx(ComPort& p) {
    int in = 0;
    return StatusQuery(p, &in, nullptr) ? in : int32_t{COM_ERR_DEVICE};
}

int32_t SerialGetnTx(ComPort& p) {
    int out = 0;
    return StatusQuery(p, nullptr, &out) ? out : int32_t{COM_ERR_DEVICE};
}

// The kernel's queues can hold more than the sizes given to ComOpen; free
// room never goes below 0 (a negative count would read as an error code).
int32_t FreeRoom(int32_t size, int used) {
    return used >= size ? 0 : size - used;
}

int32_t SerialGetfRx(ComPort& p) {
    int in = 0;
    return StatusQuery(p, &in, nullptr) ? FreeRoom(p.rxQueueSize, in) : int32_t{COM_ERR_DEVICE};
}

int32_t SerialGetfTx(ComPort& p) {
    int out = 0;
    return StatusQuery(p, nullptr, &out) ? FreeRoom(p.txQueueSize, out) : int32_t{COM_ERR_DEVICE};
}

// The status query also tells whether the device still answers: a device
// gone away (an unplugged adapter, a pty whose other end has closed) fails it.
int32_t SerialGetErrors(ComPort& p) {
    CollectLineErrors(p);
    if (!DeviceAnswers(p)) return COM_ERR_DEVICE;
    return p.lineErrors.load();
}

int32_t SerialClearErrors(ComPort& p) {
    CollectLineErrors(p);
    if (!DeviceAnswers(p)) return COM_ERR_DEVICE;
    p.lineErrors.store(0);
    return COM_OK;
}

// A purge the device refuses is its failure, not an empty queue.
int32_t Purge(ComPort& p, int queues) {
    return ioctl(p.device, TCFLSH, queues) == 0 ? COM_OK : int32_t{COM_ERR_DEVICE};
}

int32_t SerialClearRx(ComPort& p) {
    return Purge(p, TCIFLUSH);
}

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

// Emptying the transmit queue also restarts output held by an earlier XOFF.
int32_t SerialClearTx(ComPort& p) {
    if (int32_t rc = Purge(p, TCOFLUSH)) return rc;
    RestartOutput(p.device);
    return COM_OK;
}

int32_t SerialClearTxRx(ComPort& p) {
    if (int32_t rc = Purge(p, TCIOFLUSH)) return rc;
    RestartOutput(p.device);
    return COM_OK;
}

// Reads what has arrived; short only if someone else took bytes meanwhile.
ssize_t ReadArrived(int fd, uint8_t* buffer, size_t n) {
    size_t got = 0;
    while (got < n) {
        ssize_t r = read(fd, buffer + got, n - got);
        if (r > 0) {
            got += static_cast<size_t>(r);
        } else if (r < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    return static_cast<ssize_t>(got);
}

int32_t SerialRxChar(ComPort& p) {
    int in = 0;
    if (!StatusQuery(p, &in, nullptr)) return COM_ERR_DEVICE;
    if (in <= 0) return COM_ERR_NO_DATA;
    uint8_t byte = 0;
    return ReadArrived(p.device, &byte, 1) == 1 ? static_cast<int32_t>(byte)
                                                : int32_t{COM_ERR_READ};
}

int32_t SerialRxData(ComPort& p, uint8_t* buffer, uint32_t n) {
    int in = 0;
    if (!StatusQuery(p, &in, nullptr)) return COM_ERR_DEVICE;
    if (static_cast<uint32_t>(in < 0 ? 0 : in) < n) return COM_ERR_NO_DATA;
    if (n == 0) return COM_ERR_READ;
    // A caller gets exactly n bytes or a failure, never a partly filled buffer.
    return ReadArrived(p.device, buffer, n) == static_cast<ssize_t>(n) ? COM_OK : COM_ERR_READ;
}

// One read of what has arrived (the descriptor is non-blocking). In raw mode
// without time-outs an empty queue reads as 0, and so does a hung-up line (an
// unplugged adapter, a pty whose other side has gone): the status query,
// which fails on the latter, tells them apart.
int32_t SerialReadWaiting(ComPort& p, uint8_t* buffer, uint32_t n) {
    for (;;) {
        const ssize_t r = read(p.device, buffer, n);
        if (r > 0) return static_cast<int32_t>(r);
        if (r == 0) {
            int in = 0;
            return ioctl(p.device, FIONREAD, &in) == 0 ? 0 : int32_t{COM_ERR_DEVICE};
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return errno == EIO ? COM_ERR_DEVICE : COM_ERR_READ;
    }
}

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

int32_t WriteAll(const ComPort& p, const uint8_t* buffer, size_t n) {
    const int fd = p.device;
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
                limit = StallLimitMs(fd, p.rate);
            }
            const uint64_t waited = now - stalledSince;
            if (waited >= limit || p.closing.load()) break;
            const uint64_t left = limit - waited;
            pollfd pfd{fd, POLLOUT, 0};
            if (poll(&pfd, 1, left > kWriteWaitSliceMs ? kWriteWaitSliceMs : static_cast<int>(left)) <
                    0 &&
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

int32_t SerialTxChar(ComPort& p, uint8_t byte) {
    return WriteAll(p, &byte, 1);
}

int32_t SerialTxData(ComPort& p, const uint8_t* buffer, uint32_t n) {
    return WriteAll(p, buffer, n);
}

// A driver without modem-control ioctls (a pty) answers ENOTTY or EINVAL.
bool NoModemLines() {
    return errno == ENOTTY || errno == EINVAL;
}

int32_t SerialModemLine(ComPort& p, ModemLine line) {
    int status = 0;
    if (ioctl(p.device, TIOCMGET, &status) != 0)
        return NoModemLines() ? 0 : int32_t{COM_ERR_DEVICE};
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

int32_t SerialLineControl(ComPort& p, LineControl control, bool on) {
    if (control == LineControl::kBreak)
        return ioctl(p.device, on ? TIOCSBRK : TIOCCBRK) == 0 ? COM_OK : COM_ERR_LINE_CONTROL;
    int bits = control == LineControl::kDtr ? TIOCM_DTR : TIOCM_RTS;
    if (ioctl(p.device, on ? TIOCMBIS : TIOCMBIC, &bits) == 0) return COM_OK;
    return NoModemLines() ? COM_OK : COM_ERR_LINE_CONTROL;
}

// poll() on the device beside the wake event.
WaitResult SerialWaitRx(ComPort& p, const WakeEvent& wake, uint32_t milliseconds) {
    return WaitReadableOrWake(p.device, wake, milliseconds);
}

}  // namespace

const PortBackend kSerialBackend = {
    SerialOpen,    SerialClose,     SerialConfig,      SerialGetnRx,      SerialGetnTx,
    SerialGetfRx,  SerialGetfTx,    SerialGetErrors,   SerialClearErrors, SerialClearRx,
    SerialClearTx, SerialClearTxRx, SerialRxChar,      SerialRxData,      SerialTxChar,
    SerialTxData,  SerialModemLine, SerialLineControl, SerialWaitRx,      SerialReadWaiting,
};

}  // namespace dirir
