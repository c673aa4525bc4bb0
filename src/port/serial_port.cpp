// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Serial back-end: the 19 operations and the batch read once, over the
// per-system device calls of serial_device.h. Every count, read and purge is
// one status query of the driver (which also collects its line-error flags)
// and then only what has arrived is read, so nothing here waits for data;
// only the wait on the line sleeps.
#include "port/port_backend.h"
#include "port/port_table.h"
#include "port/serial_device.h"

namespace dirir {
namespace {

// Stored before the device is written: after a refusal ComGetConfig still
// reports what was asked.
int32_t ApplyLineSettings(ComPort& p, const LineSettings& line) {
    p.serial.rate = line.rate;
    p.serial.dataBits = line.dataBits;
    p.serial.stopBits = line.stopBits;
    p.serial.parity = line.parity;
    p.serial.txFlow = line.txFlow;
    p.serial.rxFlow = line.rxFlow;
    return DeviceSetLine(p, line);
}

int32_t SerialOpen(ComPort& p, int32_t port, const LineSettings& line, int32_t txQueueSize,
                   int32_t rxQueueSize) {
    if (int32_t rc = DeviceOpen(p, port, txQueueSize, rxQueueSize)) return rc;
    p.portIndex = port;
    p.txQueueSize = txQueueSize;
    p.rxQueueSize = rxQueueSize;
    p.lineErrors.store(0);
    int32_t rc = DeviceSetRaw(p, line);
    if (rc == COM_OK) rc = ApplyLineSettings(p, line);
    if (rc != COM_OK) {
        DeviceKeepOpenError(p);
        DeviceClose(p);
        return rc;
    }
    DeviceLowerLines(p);
    p.open.store(1, std::memory_order_release);
    return COM_OK;
}

int32_t SerialClose(ComPort& p) {
    p.open.store(0, std::memory_order_release);
    return DeviceClose(p) ? COM_OK : COM_ERR_CLOSE;
}

int32_t SerialConfig(ComPort& p, const LineSettings& line) {
    return ApplyLineSettings(p, line);
}

// The driver's queues can hold more than the sizes given to ComOpen; free
// room never goes below 0 (a negative count would read as an error code).
int32_t FreeRoom(int32_t size, uint32_t used) {
    return used >= static_cast<uint32_t>(size) ? 0 : size - static_cast<int32_t>(used);
}

int32_t SerialGetnRx(ComPort& p) {
    uint32_t in = 0;
    return DeviceStatus(p, &in, nullptr) ? static_cast<int32_t>(in) : int32_t{COM_ERR_DEVICE};
}

int32_t SerialGetnTx(ComPort& p) {
    uint32_t out = 0;
    return DeviceStatus(p, nullptr, &out) ? static_cast<int32_t>(out) : int32_t{COM_ERR_DEVICE};
}

int32_t SerialGetfRx(ComPort& p) {
    uint32_t in = 0;
    return DeviceStatus(p, &in, nullptr) ? FreeRoom(p.rxQueueSize, in) : int32_t{COM_ERR_DEVICE};
}

int32_t SerialGetfTx(ComPort& p) {
    uint32_t out = 0;
    return DeviceStatus(p, nullptr, &out) ? FreeRoom(p.txQueueSize, out) : int32_t{COM_ERR_DEVICE};
}

// A device gone away (an unplugged adapter, a pty whose other end has closed)
// fails the query: that is its failure, not a line without errors.
int32_t SerialGetErrors(ComPort& p) {
    if (!DeviceStatus(p, nullptr, nullptr)) return COM_ERR_DEVICE;
    return p.lineErrors.load();
}

// The query also clears the driver's pending error state.
int32_t SerialClearErrors(ComPort& p) {
    if (!DeviceStatus(p, nullptr, nullptr)) return COM_ERR_DEVICE;
    p.lineErrors.store(0);
    return COM_OK;
}

// A purge the device refuses is its failure, not an empty queue.
int32_t Purge(ComPort& p, bool rx, bool tx) {
    return DevicePurge(p, rx, tx) ? COM_OK : int32_t{COM_ERR_DEVICE};
}

int32_t SerialClearRx(ComPort& p) {
    return Purge(p, true, false);
}
int32_t SerialClearTx(ComPort& p) {
    return Purge(p, false, true);
}
int32_t SerialClearTxRx(ComPort& p) {
    return Purge(p, true, true);
}

// Exactly n bytes of what has arrived; fewer only if someone else took bytes
// meanwhile or the device failed.
uint32_t ReadArrived(ComPort& p, uint8_t* buffer, uint32_t n) {
    uint32_t got = 0;
    while (got < n) {
        const int32_t r = DeviceRead(p, buffer + got, n - got);
        if (r <= 0) break;
        got += static_cast<uint32_t>(r);
    }
    return got;
}

int32_t SerialRxChar(ComPort& p) {
    uint32_t in = 0;
    if (!DeviceStatus(p, &in, nullptr)) return COM_ERR_DEVICE;
    if (in == 0) return COM_ERR_NO_DATA;
    uint8_t byte = 0;
    return ReadArrived(p, &byte, 1) == 1 ? static_cast<int32_t>(byte) : int32_t{COM_ERR_READ};
}

int32_t SerialRxData(ComPort& p, uint8_t* buffer, uint32_t n) {
    uint32_t in = 0;
    if (!DeviceStatus(p, &in, nullptr)) return COM_ERR_DEVICE;
    if (in < n) return COM_ERR_NO_DATA;
    if (n == 0) return COM_ERR_READ;
    // A caller gets exactly n bytes or a failure, never a partly filled buffer.
    return ReadArrived(p, buffer, n) == n ? COM_OK : COM_ERR_READ;
}

// One read of what has arrived. An empty queue reads as 0, and so may a
// hung-up line (an unplugged adapter, a pty whose other side has gone): the
// status query, which fails on the latter, tells them apart.
int32_t SerialReadWaiting(ComPort& p, uint8_t* buffer, uint32_t n) {
    const int32_t r = DeviceRead(p, buffer, n);
    if (r != 0) return r;
    return DeviceStatus(p, nullptr, nullptr) ? 0 : int32_t{COM_ERR_DEVICE};
}

int32_t SerialTxChar(ComPort& p, uint8_t byte) {
    return DeviceWrite(p, &byte, 1);
}

int32_t SerialTxData(ComPort& p, const uint8_t* buffer, uint32_t n) {
    if (n == 0) return COM_ERR_WRITE;  // wrote nothing
    return DeviceWrite(p, buffer, n);
}

int32_t SerialModemLine(ComPort& p, ModemLine line) {
    return DeviceModemLine(p, line);
}

int32_t SerialLineControl(ComPort& p, LineControl control, bool on) {
    return DeviceLineControl(p, control, on);
}

WaitResult SerialWaitRx(ComPort& p, const WakeEvent& wake, uint32_t milliseconds) {
    return DeviceWaitRx(p, wake, milliseconds);
}

}  // namespace

const PortBackend kSerialBackend = {
    SerialOpen,    SerialClose,     SerialConfig,      SerialGetnRx,      SerialGetnTx,
    SerialGetfRx,  SerialGetfTx,    SerialGetErrors,   SerialClearErrors, SerialClearRx,
    SerialClearTx, SerialClearTxRx, SerialRxChar,      SerialRxData,      SerialTxChar,
    SerialTxData,  SerialModemLine, SerialLineControl, SerialWaitRx,      SerialReadWaiting,
};

}  // namespace dirir
