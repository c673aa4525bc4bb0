// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// A serial device as the serial back-end (serial_port.cpp) needs it, one
// implementation per system: serial_device_posix.cpp (termios) and
// serial_device_win32.cpp (the communications API, overlapped). The back-end
// holds the algorithm of the 19 operations once; these calls only reach the
// device. Every call but DeviceOpen gets a port whose device is open.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/platform.h"
#include "port/line_settings.h"
#include "port/port_table.h"

namespace dirir {

// The device a port index opens (its ComSetDevice path, else the system's
// default for the index), NUL-terminated into out.
void SerialDevicePath(const ComPort& p, int32_t port, char* out, std::size_t size);

// Opens the device unshared for reading and writing and gives the driver the
// queue sizes where it takes them. COM_OK with p.serial.handle set, or
// COM_ERR_DEVICE / COM_ERR_QUEUE_SIZE with p.openError set and nothing open.
int32_t DeviceOpen(ComPort& p, int32_t port, int32_t txQueueSize, int32_t rxQueueSize);
// What ComOpen alone sets: raw transfer without time-outs, XON 17 / XOFF 19,
// parity checking exactly when there is parity, DTR held off. COM_OK or
// COM_ERR_DEVICE.
int32_t DeviceSetRaw(ComPort& p, const LineSettings& line);
// After DeviceSetRaw or the DeviceSetLine of an open failed: keeps the
// system's reason in p.openError (an invalid setting when the system gave none).
void DeviceKeepOpenError(ComPort& p);
// Rate, character format and the two flow-control directions (a flow value
// outside 0..2 leaves that direction as it was). COM_OK or COM_ERR_DEVICE.
int32_t DeviceSetLine(ComPort& p, const LineSettings& line);
// The last step of an open: the control lines the caller raises start off.
void DeviceLowerLines(ComPort& p);
// Drops pending output (never drains it) and closes. False when closing failed.
bool DeviceClose(ComPort& p);

// One status query: the driver's error flags are ORed into p.lineErrors, and
// the bytes waiting to be read and to be sent are given back (either may be
// null). False when the device does not answer (gone, hung up).
bool DeviceStatus(ComPort& p, uint32_t* inQueue, uint32_t* outQueue);
// Reads up to n bytes of what has arrived, never waiting: how many (0 when
// none), COM_ERR_DEVICE for a device that brings nothing more (hung up),
// COM_ERR_READ for another failure.
int32_t DeviceRead(ComPort& p, uint8_t* buffer, uint32_t n);
// Writes until the driver has taken every byte, but gives up when the line
// takes nothing for longer than the bytes need at the rate plus a margin (a
// line held by XOFF or CTS) or when the port is closing. COM_OK, COM_ERR_WRITE,
// or COM_ERR_NOT_OPEN when a close ended it. Bytes taken stay sent.
int32_t DeviceWrite(ComPort& p, const uint8_t* buffer, uint32_t n);
// Empties the receive and/or transmit queues; emptying the transmit queue
// also restarts output held by an earlier XOFF. False when the device refuses.
bool DevicePurge(ComPort& p, bool rx, bool tx);
// 1 on, 0 off, COM_ERR_DEVICE when the status cannot be read.
int32_t DeviceModemLine(ComPort& p, ModemLine line);
// COM_OK or COM_ERR_LINE_CONTROL.
int32_t DeviceLineControl(ComPort& p, LineControl control, bool on);
// Sleeps until bytes have arrived, the wake event is set or the time runs
// out; kHungUp when the line cannot be watched.
WaitResult DeviceWaitRx(ComPort& p, const WakeEvent& wake, uint32_t milliseconds);

}  // namespace dirir
