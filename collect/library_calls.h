// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The library's exported calls as the collector uses them: binding a port to
// its device or TCP peer, the reason an open failed, result sentences, and the
// waits for a received message.
#pragma once

#include <cstdint>
#include <string>

namespace dirir::collect {

// "host:port" or a device path onto port index `port`; 0 or the port layer's code.
int32_t BindPort(int32_t port, const std::string& device, const std::string& tcp);

// The library's sentence for a result code of a family (DIRIR_FAMILY_...),
// "the terminal did not answer (-112)".
std::string ResultText(int32_t family, int32_t rc);

// Why opening a port failed, in the system's words where the library keeps them.
std::string OpenFailure(int32_t port, int32_t family, int32_t rc);

// Sleeps until a message waits in the master's (or the radio link's) receive
// buffer, or `milliseconds` pass: 1 waiting, 0 none, negative when not open
// (a close ends the wait at once).
int32_t WaitNetmMessage(int32_t port, int32_t milliseconds);
int32_t WaitRadioMessage(int32_t port, int32_t milliseconds);

}  // namespace dirir::collect
