// Serial back-end on the Windows communications API. The device is opened
// unshared with no read time-outs (reads only ever ask for bytes that have
// arrived); writes run until the driver has taken the bytes, but give up on a
// line held for good. The driver's status query ClearCommError gives the two
// queue counts and the line-error flags, which collect in the record until
// ComClearErrors.
#include <windows.h>

#include <cstdio>

#include "port/port_backend.h"
#include "port/port_table.h"
#include "port/serial_write_limit.h"

namespace dirir {
namespace {

constexpr char kXon = 17;
constexpr char kXoff = 19;
constexpr WORD kFlowLimit = 10;  // bytes: XON / XOFF and RTS hand-shake limits

// The driver enforces the write limit: per byte, plus the margin per write.
COMMTIMEOUTS WriteLimits(int32_t rate) {
    COMMTIMEOUTS t{};  // reads: none
    t.WriteTotalTimeoutMultiplier = LineTimePerByteMs(rate);
    t.WriteTotalTimeoutConstant = kStallMarginMs;
    return t;
}

// The record keeps the device as an int; system handles carry 32 significant
// bits, also on 64-bit Windows.
HANDLE DeviceOf(const ComPort& p) {
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(p.device));
}
void KeepDevice(ComPort& p, HANDLE h) {
    p.device = static_cast<int>(reinterpret_cast<intptr_t>(h));
}

// One status query: the flags the driver reports are added to the line
// errors (an atomic OR: the host and a worker may query at once), then the
// counts are given back.
bool StatusQuery(ComPort& p, COMSTAT* stat) {
    DWORD errors = 0;
    COMSTAT local{};
    const BOOL ok = ClearCommError(DeviceOf(p), &errors, stat ? stat : &local);
    if (ok && errors) p.lineErrors.fetch_or(static_cast<int32_t>(errors));
    return ok != 0;
}

// The control block fields are bytes; a value that does not fit is one the
// device cannot do, not one to cut to its low bits.
bool FitsByte(int32_t value) {
    return value >= 0 && value <= 0xFF;
}

// Rate, character format and the two flow-control directions; the values are
// stored first, so after a refusal ComGetConfig still reports what was asked.
int32_t ApplyLineSettings(ComPort& p, const LineSettings& line) {
    p.rate = line.rate;
    p.dataBits = line.dataBits;
    p.stopBits = line.stopBits;
    p.parity = line.parity;
    p.txFlow = line.txFlow;
    p.rxFlow = line.rxFlow;

    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(DeviceOf(p), &dcb)) return COM_ERR_DEVICE;
    if (line.rate <= 0 || !FitsByte(line.dataBits) || !FitsByte(line.parity)) return COM_ERR_DEVICE;
    dcb.BaudRate = static_cast<DWORD>(line.rate);
    dcb.ByteSize = static_cast<BYTE>(line.dataBits);
    dcb.Parity = static_cast<BYTE>(line.parity);
    dcb.StopBits = line.stopBits == 1 ? ONESTOPBIT : TWOSTOPBITS;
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
    if (!SetCommState(DeviceOf(p), &dcb)) return COM_ERR_DEVICE;
    // The write limits follow the rate.
    COMMTIMEOUTS timeouts = WriteLimits(line.rate);
    SetCommTimeouts(DeviceOf(p), &timeouts);
    return COM_OK;
}

// Raw binary transfer, no error replacement, no NUL stripping, no abort on
// errors; DTR off until the caller raises it; parity checking exactly when
// there is parity; the flow settings stay for ApplyLineSettings.
int32_t SetRawMode(ComPort& p, const LineSettings& line) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(DeviceOf(p), &dcb)) return COM_ERR_DEVICE;
    if (line.rate <= 0 || !FitsByte(line.dataBits) || !FitsByte(line.parity)) return COM_ERR_DEVICE;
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
    dcb.BaudRate = static_cast<DWORD>(line.rate);
    dcb.ByteSize = static_cast<BYTE>(line.dataBits);
    dcb.Parity = static_cast<BYTE>(line.parity);
    dcb.StopBits = line.stopBits == 1 ? ONESTOPBIT : TWOSTOPBITS;
    dcb.XonChar = kXon;
    dcb.XoffChar = kXoff;
    dcb.ErrorChar = '?';
    dcb.EofChar = 0;
    dcb.EvtChar = 0;
    return SetCommState(DeviceOf(p), &dcb) ? COM_OK : COM_ERR_DEVICE;
}

// "\\.\COM<n+1>" reaches every COM number (the plain "COMn" form stops at 9);
// ComSetDevice may name another device.
void DeviceName(const ComPort& p, int32_t port, char* out, std::size_t size) {
    if (p.devicePath[0] != '\0')
        std::snprintf(out, size, "%s", p.devicePath);
    else
        std::snprintf(out, size, "\\\\.\\COM%u", static_cast<unsigned>(port) + 1u);
}

int32_t SerialOpen(ComPort& p, int32_t port, const LineSettings& line, int32_t txQueueSize,
                   int32_t rxQueueSize) {
    char name[kMaxDevicePathLength + 32];
    DeviceName(p, port, name, sizeof name);
    HANDLE h =
        CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        p.openError.store(static_cast<int32_t>(GetLastError()));
        return COM_ERR_DEVICE;
    }
    if (!SetupComm(h, static_cast<DWORD>(rxQueueSize), static_cast<DWORD>(txQueueSize))) {
        p.openError.store(static_cast<int32_t>(GetLastError()));
        CloseHandle(h);
        return COM_ERR_QUEUE_SIZE;
    }
    COMMTIMEOUTS timeouts = WriteLimits(line.rate);
    SetCommTimeouts(h, &timeouts);

    KeepDevice(p, h);
    p.portIndex = port;
    p.rate = line.rate;
    p.dataBits = line.dataBits;
    p.stopBits = line.stopBits;
    p.parity = line.parity;
    p.txFlow = line.txFlow;
    p.rxFlow = line.rxFlow;
    p.txQueueSize = txQueueSize;
    p.rxQueueSize = rxQueueSize;
    p.lineErrors.store(0);

    SetLastError(0);
    int32_t rc = SetRawMode(p, line);
    if (rc == COM_OK) rc = ApplyLineSettings(p, line);
    if (rc != COM_OK) {
        const DWORD error = GetLastError();
        p.openError.store(static_cast<int32_t>(error ? error : ERROR_INVALID_PARAMETER));
        CloseHandle(h);
        KeepDevice(p, INVALID_HANDLE_VALUE);
        return rc;
    }
    p.open.store(1, std::memory_order_release);
    return COM_OK;
}

int32_t SerialClose(ComPort& p) {
    p.open.store(0, std::memory_order_release);
    HANDLE h = DeviceOf(p);
    KeepDevice(p, INVALID_HANDLE_VALUE);
    // Pending output is dropped, not drained: closing would otherwise wait
    // for a line held by flow control.
    PurgeComm(h, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
    return CloseHandle(h) ? COM_OK : COM_ERR_CLOSE;
}

int32_t SerialConfig(ComPort& p, const LineSettings& line) {
    return ApplyLineSettings(p, line);
}

// The driver may keep more than the sizes given to ComOpen; free room never
// goes below 0 (a negative count would read as an error code).
int32_t FreeRoom(int32_t size, DWORD used) {
    return used >= static_cast<DWORD>(size) ? 0 : size - static_cast<int32_t>(used);
}

int32_t SerialGetnRx(ComPort& p) {
    COMSTAT stat{};
    return StatusQuery(p, &stat) ? static_cast<int32_t>(stat.cbInQue) : int32_t{COM_ERR_DEVICE};
}

int32_t SerialGetnTx(ComPort& p) {
    COMSTAT stat{};
    return StatusQuery(p, &stat) ? static_cast<int32_t>(stat.cbOutQue) : int32_t{COM_ERR_DEVICE};
}

int32_t SerialGetfRx(ComPort& p) {
    COMSTAT stat{};
    return StatusQuery(p, &stat) ? FreeRoom(p.rxQueueSize, stat.cbInQue) : int32_t{COM_ERR_DEVICE};
}

int32_t SerialGetfTx(ComPort& p) {
    COMSTAT stat{};
    return StatusQuery(p, &stat) ? FreeRoom(p.txQueueSize, stat.cbOutQue) : int32_t{COM_ERR_DEVICE};
}

// A device gone away (an unplugged adapter) fails the query: that is its
// failure, not a line without errors.
int32_t SerialGetErrors(ComPort& p) {
    if (!StatusQuery(p, nullptr)) return COM_ERR_DEVICE;
    return p.lineErrors.load();
}

// The query also clears the driver's pending error state.
int32_t SerialClearErrors(ComPort& p) {
    if (!StatusQuery(p, nullptr)) return COM_ERR_DEVICE;
    p.lineErrors.store(0);
    return COM_OK;
}

// A purge the device refuses is its failure, not an empty queue.
int32_t Purge(ComPort& p, DWORD queues) {
    return PurgeComm(DeviceOf(p), queues) ? COM_OK : int32_t{COM_ERR_DEVICE};
}

int32_t SerialClearRx(ComPort& p) {
    return Purge(p, PURGE_RXCLEAR);
}

// Emptying the transmit queue also acts as if the peer had sent XON, so
// output held by an earlier XOFF restarts with the next write.
int32_t SerialClearTx(ComPort& p) {
    if (int32_t rc = Purge(p, PURGE_TXCLEAR)) return rc;
    EscapeCommFunction(DeviceOf(p), SETXON);
    return COM_OK;
}

int32_t SerialClearTxRx(ComPort& p) {
    if (int32_t rc = Purge(p, PURGE_TXCLEAR | PURGE_RXCLEAR)) return rc;
    EscapeCommFunction(DeviceOf(p), SETXON);
    return COM_OK;
}

int32_t SerialRxChar(ComPort& p) {
    COMSTAT stat{};
    if (!StatusQuery(p, &stat)) return COM_ERR_DEVICE;
    if (stat.cbInQue == 0) return COM_ERR_NO_DATA;
    uint8_t byte = 0;
    DWORD got = 0;
    if (!ReadFile(DeviceOf(p), &byte, 1, &got, nullptr) || got != 1) return COM_ERR_READ;
    return byte;
}

int32_t SerialRxData(ComPort& p, uint8_t* buffer, uint32_t n) {
    COMSTAT stat{};
    if (!StatusQuery(p, &stat)) return COM_ERR_DEVICE;
    if (stat.cbInQue < n) return COM_ERR_NO_DATA;
    if (n == 0) return COM_ERR_READ;
    // A caller gets exactly n bytes or a failure, never a partly filled buffer.
    DWORD got = 0;
    if (!ReadFile(DeviceOf(p), buffer, n, &got, nullptr) || got != n) return COM_ERR_READ;
    return COM_OK;
}

// What the driver holds, at most n, in one read that does not wait.
int32_t SerialReadWaiting(ComPort& p, uint8_t* buffer, uint32_t n) {
    COMSTAT stat{};
    if (!StatusQuery(p, &stat)) return COM_ERR_DEVICE;
    const DWORD take = stat.cbInQue < n ? stat.cbInQue : n;
    if (take == 0) return 0;
    DWORD got = 0;
    if (!ReadFile(DeviceOf(p), buffer, take, &got, nullptr)) return COM_ERR_READ;
    return static_cast<int32_t>(got);
}

// Runs until the driver has taken every byte. Each write has the time its
// bytes need plus the margin; one that ends having taken none means the line
// is held, and the write fails. Bytes taken before that stay sent.
int32_t WriteAll(ComPort& p, const uint8_t* buffer, uint32_t n) {
    uint32_t done = 0;
    while (done < n) {
        DWORD wrote = 0;
        if (!WriteFile(DeviceOf(p), buffer + done, n - done, &wrote, nullptr) || wrote == 0) break;
        done += wrote;
    }
    return n > 0 && done == n ? COM_OK : COM_ERR_WRITE;
}

int32_t SerialTxChar(ComPort& p, uint8_t byte) {
    return WriteAll(p, &byte, 1);
}

int32_t SerialTxData(ComPort& p, const uint8_t* buffer, uint32_t n) {
    return WriteAll(p, buffer, n);
}

int32_t SerialModemLine(ComPort& p, ModemLine line) {
    DWORD status = 0;
    if (!GetCommModemStatus(DeviceOf(p), &status)) return COM_ERR_DEVICE;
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

int32_t SerialLineControl(ComPort& p, LineControl control, bool on) {
    HANDLE h = DeviceOf(p);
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

// The device is opened for plain (not overlapped) I/O, on which a pending
// WaitCommEvent would hold every read and write of other threads until a
// byte came. So this back-end keeps the fixed cycle: it looks again every
// 10 ms, or at once when woken.
WaitResult SerialWaitRx(ComPort&, const WakeEvent& wake, uint32_t milliseconds) {
    return FixedCycleWait(wake, milliseconds);
}

}  // namespace

const PortBackend kSerialBackend = {
    SerialOpen,    SerialClose,     SerialConfig,      SerialGetnRx,      SerialGetnTx,
    SerialGetfRx,  SerialGetfTx,    SerialGetErrors,   SerialClearErrors, SerialClearRx,
    SerialClearTx, SerialClearTxRx, SerialRxChar,      SerialRxData,      SerialTxChar,
    SerialTxData,  SerialModemLine, SerialLineControl, SerialWaitRx,      SerialReadWaiting,
};

}  // namespace dirir
