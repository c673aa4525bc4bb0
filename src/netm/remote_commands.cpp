// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Blocking operations on top of the message API: send one message and wait
// until the link engine has finished with it.
#include <cstdio>
#include <cstring>

#include "netm/netm_state.h"
#include "common/host_window.h"

using namespace dirir;

namespace {
constexpr uint32_t kCheckPauseMs = 50;
constexpr int kChecks = 100;             // about 5 s in all
constexpr size_t kMaxCommandText = 254;  // plus its carriage return

const char kRemoteOff[] = "REMOTE \"OFF\" :CLD:RUN\r";

int32_t SendAndWait(int32_t port, int32_t terminal, const char* text, size_t length) {
    int32_t rc = QVnetmTxMsg(port, terminal, text, static_cast<int32_t>(length));
    return rc != 0 ? rc : QVnetmWaitCom(port);
}
}  // namespace

extern "C" DIRIR_FN(QVnetmWaitCom)(int32_t port) noexcept {
    // Reports the transaction that ended last; it takes no lock. The engine
    // announces every end, so the wait returns as soon as the line is done.
    int32_t status = QVnetmComStatus(port);
    if (status < 0) return status;
    const auto settled = [&] {
        status = QVnetmComStatus(port);
        return status < 0 || status == kLinkDone || status == kLinkFailed;
    };
    if (!NetmTransactionSignal(port).WaitFor(kChecks * kCheckPauseMs, settled))
        return NETM_WAIT_TIMEOUT;
    if (status < 0) return status;
    return status == kLinkDone ? NETM_OK : QVnetmComError(port);
}

extern "C" DIRIR_FN(QVnetmRemote)(void* window, int32_t port, int32_t terminal,
                                  int32_t on) noexcept {
    WindowDisabled disabled(window);
    int32_t rc;
    if (on != 0) {
        rc = QVnetmTxMsgAttention(port, terminal);
        if (rc == 0) rc = QVnetmWaitCom(port);
        if (rc == 0) SleepMs(kCheckPauseMs);  // give the terminal time to switch
    } else {
        rc = SendAndWait(port, terminal, kRemoteOff, sizeof(kRemoteOff) - 1);
    }
    return rc;
}

extern "C" DIRIR_FN(QVnetmTxClock)(void* window, int32_t port, int32_t terminal) noexcept {
    WindowDisabled disabled(window);
    LocalTime now = GetLocalTimeNow();
    auto two = [](int value) { return static_cast<unsigned>(static_cast<unsigned short>(value)); };
    int year = ((now.year - 1900) % 100 + 100) % 100;
    char text[64];
    int length = std::snprintf(text, sizeof text, "CLOCK \"%02u/%02u/%02u\",\"%02u:%02u:%02u\"\r",
                               two(now.day), two(now.month), two(year), two(now.hour),
                               two(now.minute), two(now.second));
    if (length < 0 || static_cast<size_t>(length) >= sizeof text) return NETM_TOO_LONG;
    return SendAndWait(port, terminal, text, static_cast<size_t>(length));
}

extern "C" DIRIR_FN(QVnetmTxCmd)(void* window, int32_t port, int32_t terminal,
                                 const char* command) noexcept {
    WindowDisabled disabled(window);
    NetmHold m;
    if (int32_t rc = NetmLookup(port, m)) return rc;
    if (!command) return NETM_NULL_POINTER;
    // The text and its carriage return must fit one message.
    size_t length = 0;
    while (length <= kMaxCommandText && command[length] != '\0') ++length;
    if (length > kMaxCommandText) return NETM_TOO_LONG;
    char text[kMaxCommandText + 1];
    std::memcpy(text, command, length);
    text[length] = '\r';
    return SendAndWait(port, terminal, text, length + 1);
}
