// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Random poll answers fed to a started reception, step by step: whatever the
// terminal sends, the reception ends with 0 or a code, the PC file closed and
// the tick slot given back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "DIRir32.h"
#include "transfer/transfer_services.h"
#include "transfer/transfer_table.h"

namespace {

using namespace dirir;

struct Script {
    const uint8_t* data;
    size_t size;
    std::vector<uint8_t> pending;  // the message waiting in the receive buffer
    bool hasPending = false;
    int slot = 0;
    int users = 0;
} gScript;

// Each poll takes one answer from the input: a length byte (0: nothing
// came), then that many bytes.
int32_t TxMsgPoll(int32_t, int32_t) {
    Script& s = gScript;
    if (s.size == 0) return -112;
    size_t n = s.data[0];
    ++s.data, --s.size;
    if (n > s.size) n = s.size;
    if (n > 0 && !s.hasPending) {
        s.pending.assign(s.data, s.data + n);
        s.hasPending = true;
    }
    s.data += n, s.size -= n;
    return 0;
}
int32_t TxMsg(int32_t, int32_t, const void*, int32_t) {
    return 0;
}
int32_t WaitCom(int32_t) {
    return 0;
}
int32_t RxBufCount(int32_t) {
    return gScript.hasPending ? 1 : 0;
}
int32_t RxMsgBytes(int32_t) {
    return gScript.hasPending ? int32_t(gScript.pending.size()) : -110;
}
int32_t RxMsg(int32_t, void* buffer) {
    if (!gScript.hasPending) return -110;
    std::memcpy(buffer, gScript.pending.data(), gScript.pending.size());
    static_cast<uint8_t*>(buffer)[gScript.pending.size()] = 0;
    gScript.hasPending = false;
    return 0;
}
int32_t Acquire() {
    return ++gScript.users, 1;
}
int32_t Release() {
    return gScript.users > 0 ? --gScript.users : 0, 1;
}
int32_t Claim(void (*)(int32_t), int32_t, int32_t, int32_t) {
    return gScript.slot = 1;
}
void Free(int32_t) {
    gScript.slot = 0;
}
RecursiveLock& Lock() {
    static RecursiveLock lock;
    return lock;
}
void Window(void*, bool) {}
void Center(void*) {}

const TransferServices kServices = {TxMsg, TxMsgPoll, WaitCom, RxBufCount, RxMsgBytes,
                                    RxMsg, Acquire,   Release, Claim,      Free,
                                    Lock,  Window,    Center,  nullptr};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetTransferServices(&kServices);
    gScript = Script{data, size, {}, false, 0, 0};
    constexpr int32_t kPort = 3;
    if (QVnetmRxFileStart(kPort, 7, "/dev/null", 1, nullptr) != 0) std::abort();
    NetmTransferInfo info{};
    for (int step = 0; step < 100000; ++step) {
        QVnetmTransferStatus(kPort, &info);
        if (!info.active) break;
        ReceiveStep(kPort);
    }
    QVnetmTransferStatus(kPort, &info);
    if (info.active || gScript.slot != 0 || gScript.users != 0) std::abort();
    if (TransferFileIsOpen(TransferAt(kPort)->file)) std::abort();
    if (info.result > 0) std::abort();
    return 0;
}
