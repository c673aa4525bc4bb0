// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The few socket calls the TCP back-end needs, one implementation per system
// (tcp_posix.cpp, tcp_win32.cpp); the back-end's algorithm over them is
// tcp_port.cpp. Nothing here waits except SocketConnect.
#pragma once

#include <cstdint>

#include "common/platform.h"
#include "port/port_table.h"

namespace dirir {

enum class SocketReady { kNo, kYes, kFailed };

// Makes a socket and connects it to p.tcp.address / p.tcp.port with the system's
// own time-out; on success keeps it in p.tcp.socket and returns COM_OK, else
// returns COM_ERR_NO_SOCKET, COM_ERR_HOST or COM_ERR_SOCKET with socketError
// set and nothing left open.
int32_t SocketConnect(ComPort& p);

// Closes p.tcp.socket (and undoes what SocketConnect started) and marks the
// record as having no socket. False on failure: SocketLastError tells why.
bool SocketClose(ComPort& p);

// The system's code for the last failed socket call of this thread.
int SocketLastError();

// Zero time-out readiness checks (kFailed with socketError set). A pending
// error or a closed peer counts as ready: the following call reports it.
SocketReady SocketReadable(ComPort& p);
SocketReady SocketWritable(ComPort& p);

// Sleeps until the socket has bytes (or its peer has gone: kHungUp), the
// wake event is set, or the time runs out.
WaitResult SocketWaitReadable(ComPort& p, const WakeEvent& wake, uint32_t milliseconds);

// Bytes that have arrived and not yet been received. False on failure:
// SocketLastError tells why.
bool SocketArrived(ComPort& p, uint32_t& arrived);

// Never waiting: bytes peeked / received / sent, 0 when there was nothing to
// take (or the socket took nothing), -1 with socketError set on failure.
int32_t SocketPeek(ComPort& p, void* buffer, uint32_t n);
int32_t SocketReceive(ComPort& p, void* buffer, uint32_t n);
int32_t SocketSend(ComPort& p, const uint8_t* buffer, uint32_t n);

}  // namespace dirir
