// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The serial device on the Windows communications API (serial_device.h),
// opened unshared for overlapped I/O so that a worker can sleep on its line:
// while it waits, one overlapped read of one byte is pending on the device
// (the watch), and it ends the moment a byte arrives. A pending read holds no
// other thread: their reads, writes and queries go on beside it.
//
// The watch takes the byte it waited for, so the device keeps bytes taken
// from the driver but not yet delivered (the staged bytes) ahead of the
// driver's queue: the counts add them, the reads hand them out first, the
// purges drop them. A read takes every byte the driver holds at once, so the
// bytes of a burst cost one system read, not one each.
//
// No read time-outs: a read is only ever issued for bytes the driver has
// reported (or, the watch, to wait for one). Writes have the driver's write
// limits, so a line held for good fails the write instead of hanging it.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "port/port_table.h"
#include "port/serial_device.h"
#include "port/serial_write_limit.h"

namespace dirir {
namespace {

constexpr char kXon = 17;
constexpr char kXoff = 19;
constexpr WORD kFlowLimit = 10;          // bytes: XON / XOFF and RTS hand-shake limits
constexpr uint32_t kStagedBytes = 4096;  // bytes taken from the driver at most at once
constexpr DWORD kWriteSliceMs = 10;      // a pending write looks at a close this often
// A read of bytes the driver has reported ends at once; this only bounds a
// driver that does not keep its word.
constexpr DWORD kReadLimitMs = 1000;
constexpr DWORD kCancelLimitMs = 1000;  // for a read called off to say so

// What the device keeps beside the record, per port index.
struct Device {
    std::mutex rxLock;  // the staged bytes, the watch and the reads
    uint8_t staged[kStagedBytes];
    uint32_t head = 0, tail = 0;  // staged[head..tail) wait to be delivered
    OVERLAPPED watch{};
    uint8_t watchByte = 0;
    bool watchPending = false;
    bool watchLost = false;  // a watch that never ended: the line is not watched
    OVERLAPPED read{};
    std::mutex txLock;
    OVERLAPPED write{};
};

Device gDevices[kPortCount];

Device& DeviceOf(const ComPort& p) {
    return gDevices[p.portIndex];
}

HANDLE HandleOf(const ComPort& p) {
    return reinterpret_cast<HANDLE>(p.serial.handle);
}

// The events live as long as the process: a port index opened again reuses them.
bool EnsureEvent(OVERLAPPED& o) {
    if (!o.hEvent) o.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    return o.hEvent != nullptr;
}

void Restart(OVERLAPPED& o) {
    HANDLE event = o.hEvent;
    std::memset(&o, 0, sizeof o);
    o.hEvent = event;
    ResetEvent(event);
}

uint32_t StagedCount(const Device& d) {
    return d.tail - d.head;
}

void Stage(Device& d, const uint8_t* bytes, uint32_t n) {
    if (d.head == d.tail) d.head = d.tail = 0;
    if (d.tail + n > kStagedBytes) {
        std::memmove(d.staged, d.staged + d.head, StagedCount(d));
        d.tail -= d.head;
        d.head = 0;
    }
    std::memcpy(d.staged + d.tail, bytes, n);
    d.tail += n;
}

// Takes the watch's byte if its read has ended. With cancel, a read still
// pending is called off first, so that no read is left that could take a
// byte from under the caller. Called with rxLock held.
void SettleWatch(HANDLE h, Device& d, bool cancel) {
    if (!d.watchPending) return;
    if (WaitForSingleObject(d.watch.hEvent, 0) != WAIT_OBJECT_0) {
        if (!cancel) return;
        CancelIoEx(h, &d.watch);
        // A read called off ends at once. One whose end the system never
        // tells (seen under Wine when the thread that issued it has ended) is
        // given up, and with it the watch until the port is opened again: a
        // read still pending must not have its record reused.
        if (WaitForSingleObject(d.watch.hEvent, kCancelLimitMs) != WAIT_OBJECT_0) {
            d.watchPending = false;
            d.watchLost = true;
            return;
        }
    }
    DWORD got = 0;
    // The watch is the oldest byte not yet staged: every staged byte came
    // from the driver before the watch was issued.
    if (GetOverlappedResult(h, &d.watch, &got, FALSE) && got == 1) Stage(d, &d.watchByte, 1);
    d.watchPending = false;
}

// One ClearCommError: the flags the driver reports are added to the line
// errors (an atomic OR: the host and a worker may query at once).
bool Query(ComPort& p, COMSTAT& stat) {
    DWORD errors = 0;
    const BOOL ok = ClearCommError(HandleOf(p), &errors, &stat);
    if (ok && errors) p.lineErrors.fetch_or(static_cast<int32_t>(errors));
    return ok != 0;
}

// An overlapped transfer to its end: the bytes moved, or -1. The event tells
// when it is done; a transfer that does not end within limitMs is called off.
int32_t Finish(HANDLE h, OVERLAPPED& o, BOOL started, DWORD limitMs) {
    if (!started && GetLastError() != ERROR_IO_PENDING) return -1;
    if (WaitForSingleObject(o.hEvent, limitMs) != WAIT_OBJECT_0) {
        CancelIoEx(h, &o);
        if (WaitForSingleObject(o.hEvent, kCancelLimitMs) != WAIT_OBJECT_0) return -1;
    }
    DWORD moved = 0;
    if (!GetOverlappedResult(h, &o, &moved, FALSE)) return moved > 0 ? int32_t(moved) : -1;
    return static_cast<int32_t>(moved);
}

// Moves what the driver holds (as much as there is room for) into the
// staged bytes: COM_OK, COM_ERR_DEVICE when the device does not answer,
// COM_ERR_READ when the read failed.
int32_t TakeFromDriver(ComPort& p, Device& d) {
    HANDLE h = HandleOf(p);
    COMSTAT stat{};
    if (!Query(p, stat)) return COM_ERR_DEVICE;
    if (stat.cbInQue == 0) return COM_OK;
    SettleWatch(h, d, true);
    if (d.head == d.tail) d.head = d.tail = 0;
    if (d.head > 0) {
        std::memmove(d.staged, d.staged + d.head, StagedCount(d));
        d.tail -= d.head;
        d.head = 0;
    }
    // The watch may have taken one of the bytes counted: ask again.
    if (!Query(p, stat)) return COM_ERR_DEVICE;
    const uint32_t room = kStagedBytes - d.tail;
    const DWORD take = stat.cbInQue < room ? stat.cbInQue : room;
    if (take == 0) return COM_OK;
    Restart(d.read);
    const int32_t got =
        Finish(h, d.read, ReadFile(h, d.staged + d.tail, take, nullptr, &d.read), kReadLimitMs);
    if (got < 0) return COM_ERR_READ;
    d.tail += static_cast<uint32_t>(got);
    return COM_OK;
}

// The driver enforces the write limit: per byte, plus the margin per write.
COMMTIMEOUTS WriteLimits(int32_t rate) {
    COMMTIMEOUTS t{};  // reads: none
    t.WriteTotalTimeoutMultiplier = LineTimePerByteMs(rate);
    t.WriteTotalTimeoutConstant = kStallMarginMs;
    return t;
}

// The control block fields are bytes; a value that does not fit is one the
// device cannot do, not one to cut to its low bits.
bool FitsByte(int32_t value) {
    return value >= 0 && value <= 0xFF;
}

bool ReadControlBlock(const ComPort& p, const LineSettings& line, DCB& dcb) {
    dcb = DCB{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(HandleOf(p), &dcb)) return false;
    if (line.rate <= 0 || !FitsByte(line.dataBits) || !FitsByte(line.parity)) return false;
    dcb.BaudRate = static_cast<DWORD>(line.rate);
    dcb.ByteSize = static_cast<BYTE>(line.dataBits);
    dcb.Parity = static_cast<BYTE>(line.parity);
    dcb.StopBits = line.stopBits == 1 ? ONESTOPBIT : TWOSTOPBITS;
    return true;
}

}  // namespace

// "\\.\COM<n+1>" reaches every COM number (the plain "COMn" form stops at 9);
// ComSetDevice may name another device.
void SerialDevicePath(const ComPort& p, int32_t port, char* out, std::size_t size) {
    if (p.serial.path[0] != '\0')
        std::snprintf(out, size, "%s", p.serial.path);
    else
        std::snprintf(out, size, "\\\\.\\COM%u", static_cast<unsigned>(port) + 1u);
}

int32_t DeviceOpen(ComPort& p, int32_t port, int32_t txQueueSize, int32_t rxQueueSize) {
    Device& d = gDevices[port];
    if (!EnsureEvent(d.watch) || !EnsureEvent(d.read) || !EnsureEvent(d.write)) {
        p.openError.store(static_cast<int32_t>(GetLastError()));
        return COM_ERR_DEVICE;
    }
    char name[kMaxDevicePathLength + 32];
    SerialDevicePath(p, port, name, sizeof name);
    HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        p.openError.store(static_cast<int32_t>(GetLastError()));
        return COM_ERR_DEVICE;
    }
    if (!SetupComm(h, static_cast<DWORD>(rxQueueSize), static_cast<DWORD>(txQueueSize))) {
        p.openError.store(static_cast<int32_t>(GetLastError()));
        CloseHandle(h);
        return COM_ERR_QUEUE_SIZE;
    }
    p.serial.handle = reinterpret_cast<intptr_t>(h);
    p.portIndex = port;
    d.head = d.tail = 0;
    d.watchPending = false;
    d.watchLost = false;
    return COM_OK;
}

// Raw binary transfer, no error replacement, no NUL stripping, no abort on
// errors; DTR off until the caller raises it; parity checking exactly when
// there is parity; the flow settings stay for DeviceSetLine.
int32_t DeviceSetRaw(ComPort& p, const LineSettings& line) {
    SetLastError(0);  // for DeviceKeepOpenError
    COMMTIMEOUTS timeouts = WriteLimits(line.rate);
    SetCommTimeouts(HandleOf(p), &timeouts);
    DCB dcb;
    if (!ReadControlBlock(p, line, dcb)) return COM_ERR_DEVICE;
    dcb.fBinary = TRUE;
    dcb.fParity = line.parity != COM_PARITY_NONE;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = line.txFlow == COM_FLOW_XONXOFF;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    dcb.XonLim = kFlowLimit;
    dcb.XoffLim = kFlowLimit;
    dcb.XonChar = kXon;
    dcb.XoffChar = kXoff;
    dcb.ErrorChar = '?';
    dcb.EofChar = 0;
    dcb.EvtChar = 0;
    return SetCommState(HandleOf(p), &dcb) ? COM_OK : COM_ERR_DEVICE;
}

void DeviceKeepOpenError(ComPort& p) {
    const DWORD error = GetLastError();
    p.openError.store(static_cast<int32_t>(error ? error : ERROR_INVALID_PARAMETER));
}

int32_t DeviceSetLine(ComPort& p, const LineSettings& line) {
    DCB dcb;
    if (!ReadControlBlock(p, line, dcb)) return COM_ERR_DEVICE;
    switch (line.txFlow) {
        case COM_FLOW_NONE:
            dcb.fOutxCtsFlow = FALSE;
            dcb.fOutxDsrFlow = FALSE;
            dcb.fOutX = FALSE;
            break;
        case COM_FLOW_HARDWARE:
            dcb.fOutxCtsFlow = TRUE;
            dcb.fOutxDsrFlow = FALSE;
            dcb.fOutX = FALSE;
            break;
        case COM_FLOW_XONXOFF:
            dcb.fOutxCtsFlow = FALSE;
            dcb.fOutxDsrFlow = FALSE;
            dcb.fOutX = TRUE;
            break;
        default:
            break;  // left as it was
    }
    switch (line.rxFlow) {
        case COM_FLOW_NONE:
            dcb.fInX = FALSE;
            dcb.fRtsControl = RTS_CONTROL_DISABLE;
            break;
        case COM_FLOW_HARDWARE:
            dcb.fInX = FALSE;
            dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
            break;
        case COM_FLOW_XONXOFF:
            dcb.fInX = TRUE;
            dcb.fRtsControl = RTS_CONTROL_DISABLE;
            break;
        default:
            break;
    }
    if (!SetCommState(HandleOf(p), &dcb)) return COM_ERR_DEVICE;
    // The write limits follow the rate.
    COMMTIMEOUTS timeouts = WriteLimits(line.rate);
    SetCommTimeouts(HandleOf(p), &timeouts);
    return COM_OK;
}

// The control block holds DTR off (DTR_CONTROL_DISABLE) and RTS as its flow
// control says: nothing more to do.
void DeviceLowerLines(ComPort&) {}

bool DeviceClose(ComPort& p) {
    Device& d = DeviceOf(p);
    HANDLE h = HandleOf(p);
    {
        std::lock_guard<std::mutex> rx(d.rxLock);
        SettleWatch(h, d, true);
        d.head = d.tail = 0;
    }
    p.serial.handle = reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE);
    // Pending output is dropped, not drained: closing would otherwise wait
    // for a line held by flow control.
    PurgeComm(h, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
    return CloseHandle(h) != 0;
}

// The watch is looked at before the driver: a byte it takes in between is
// then missed by this count (and seen by the next), never counted twice.
bool DeviceStatus(ComPort& p, uint32_t* inQueue, uint32_t* outQueue) {
    Device& d = DeviceOf(p);
    std::lock_guard<std::mutex> rx(d.rxLock);
    SettleWatch(HandleOf(p), d, false);
    COMSTAT stat{};
    if (!Query(p, stat)) return false;
    if (inQueue) *inQueue = StagedCount(d) + stat.cbInQue;
    if (outQueue) *outQueue = stat.cbOutQue;
    return true;
}

int32_t DeviceRead(ComPort& p, uint8_t* buffer, uint32_t n) {
    Device& d = DeviceOf(p);
    std::lock_guard<std::mutex> rx(d.rxLock);
    SettleWatch(HandleOf(p), d, false);
    if (StagedCount(d) < n) {
        const int32_t rc = TakeFromDriver(p, d);
        if (rc != COM_OK && StagedCount(d) == 0) return rc;
    }
    const uint32_t give = StagedCount(d) < n ? StagedCount(d) : n;
    std::memcpy(buffer, d.staged + d.head, give);
    d.head += give;
    return static_cast<int32_t>(give);
}

int32_t DeviceWrite(ComPort& p, const uint8_t* buffer, uint32_t n) {
    Device& d = DeviceOf(p);
    HANDLE h = HandleOf(p);
    std::lock_guard<std::mutex> tx(d.txLock);
    uint32_t done = 0;
    while (done < n) {
        Restart(d.write);
        if (!WriteFile(h, buffer + done, n - done, nullptr, &d.write) &&
            GetLastError() != ERROR_IO_PENDING)
            break;
        // The driver's write limit ends a write the line does not take; a
        // close ends it sooner (ComClose waits for this call).
        while (WaitForSingleObject(d.write.hEvent, kWriteSliceMs) == WAIT_TIMEOUT) {
            if (p.closing.load()) {
                CancelIoEx(h, &d.write);
                break;
            }
        }
        DWORD wrote = 0;
        GetOverlappedResult(h, &d.write, &wrote, TRUE);
        done += wrote;
        if (wrote == 0 || p.closing.load()) break;
    }
    if (done == n) return COM_OK;
    return p.closing.load() ? COM_ERR_NOT_OPEN : COM_ERR_WRITE;
}

bool DevicePurge(ComPort& p, bool rx, bool tx) {
    Device& d = DeviceOf(p);
    HANDLE h = HandleOf(p);
    DWORD flags = (rx ? PURGE_RXCLEAR : 0) | (tx ? PURGE_TXCLEAR : 0);
    bool ok;
    if (rx) {
        std::lock_guard<std::mutex> guard(d.rxLock);
        SettleWatch(h, d, true);
        d.head = d.tail = 0;
        ok = PurgeComm(h, flags) != 0;
    } else {
        ok = PurgeComm(h, flags) != 0;
    }
    // Emptying the transmit queue also acts as if the peer had sent XON, so
    // output held by an earlier XOFF restarts with the next write.
    if (ok && tx) EscapeCommFunction(h, SETXON);
    return ok;
}

int32_t DeviceModemLine(ComPort& p, ModemLine line) {
    DWORD status = 0;
    if (!GetCommModemStatus(HandleOf(p), &status)) return COM_ERR_DEVICE;
    DWORD bit = 0;
    switch (line) {
        case ModemLine::kCts:
            bit = MS_CTS_ON;
            break;
        case ModemLine::kDsr:
            bit = MS_DSR_ON;
            break;
        case ModemLine::kRing:
            bit = MS_RING_ON;
            break;
        case ModemLine::kCarrier:
            bit = MS_RLSD_ON;
            break;
    }
    return (status & bit) ? 1 : 0;
}

int32_t DeviceLineControl(ComPort& p, LineControl control, bool on) {
    HANDLE h = HandleOf(p);
    BOOL ok = FALSE;
    switch (control) {
        case LineControl::kDtr:
            ok = EscapeCommFunction(h, on ? SETDTR : CLRDTR);
            break;
        case LineControl::kRts:
            ok = EscapeCommFunction(h, on ? SETRTS : CLRRTS);
            break;
        case LineControl::kBreak:
            ok = on ? SetCommBreak(h) : ClearCommBreak(h);
            break;
    }
    return ok ? COM_OK : COM_ERR_LINE_CONTROL;
}

// Bytes already there end the wait at once; otherwise the watch is issued
// (or the one still pending from an earlier wait is kept) and its event is
// waited on beside the wake event. The watch outlives the wait: the next
// wait, read or count picks up its byte.
WaitResult DeviceWaitRx(ComPort& p, const WakeEvent& wake, uint32_t milliseconds) {
    Device& d = DeviceOf(p);
    HANDLE h = HandleOf(p);
    {
        std::lock_guard<std::mutex> rx(d.rxLock);
        SettleWatch(h, d, false);
        if (StagedCount(d) > 0) return WaitResult::kReadable;
        COMSTAT stat{};
        if (!Query(p, stat)) return WaitResult::kHungUp;
        if (stat.cbInQue > 0) return WaitResult::kReadable;
        if (d.watchLost) return WaitResult::kHungUp;  // the fixed cycle instead
        if (!d.watchPending) {
            Restart(d.watch);
            if (ReadFile(h, &d.watchByte, 1, nullptr, &d.watch)) {
                DWORD got = 0;
                if (GetOverlappedResult(h, &d.watch, &got, FALSE) && got == 1)
                    Stage(d, &d.watchByte, 1);
                return WaitResult::kReadable;
            }
            if (GetLastError() != ERROR_IO_PENDING) return WaitResult::kHungUp;
            d.watchPending = true;
        }
    }
    return WaitReadableOrWake(reinterpret_cast<intptr_t>(d.watch.hEvent), wake, milliseconds);
}

}  // namespace dirir
