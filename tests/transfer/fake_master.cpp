// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "fake_master.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace dirir::test {
namespace {

// Plays a network master for transfer tests through plain functions that share one object, because
// the service table holds bare function pointers. Install resets that object and puts the table in
// place. Accepted submissions are then logged in sent, and an accepted poll moves the next
// scripted answer into receiveBuffer, where the receive functions find it. With the fake ticks, a
// claimed callback waits until a test calls Tick. The helpers at the end build terminal messages,
// file contents and temporary files.
FakeMaster gFake;

int32_t Submit(int32_t port, int32_t terminal, bool poll, const void* data, int32_t length) {
    FakeMaster& f = gFake;
    // The index counts accepted submissions only, so a retry after a refusal asks submitResult
    // about the same index again.
    const size_t index = f.sent.size();
    FakeMaster::Sent s{port, terminal, poll, {}};
    if (data && length > 0) {
        const auto* p = static_cast<const uint8_t*>(data);
        s.data.assign(p, p + length);
    }
    const int32_t rc = f.submitResult ? f.submitResult(index) : 0;
    // A refused submission leaves no trace in sent, which keeps Messages and Polls to what was
    // accepted.
    if (rc != 0) return rc;
    f.sent.push_back(std::move(s));
    return 0;
}

int32_t DIRIR_API TxMsg(int32_t port, int32_t terminal, const void* data, int32_t length) {
    return Submit(port, terminal, false, data, length);
}

int32_t DIRIR_API TxMsgPoll(int32_t port, int32_t terminal) {
    const int32_t rc = Submit(port, terminal, true, nullptr, 0);
    // A refused poll uses up no answer. An accepted one takes the front entry even when it is
    // empty, which is how a script spells a poll that brings nothing.
    if (rc == 0 && !gFake.pollAnswers.empty()) {
        Bytes answer = std::move(gFake.pollAnswers.front());
        gFake.pollAnswers.pop_front();
        if (!answer.empty()) gFake.receiveBuffer.push_back(std::move(answer));
    }
    return rc;
}

int32_t DIRIR_API WaitCom(int32_t) {
    // The index is that of the last accepted submission, so a script can fail the wait for one
    // chosen message.
    return gFake.waitResult ? gFake.waitResult(gFake.sent.size() - 1) : 0;
}

int32_t DIRIR_API RxBufCount(int32_t) {
    // The override changes the count alone; RxMsgBytes and RxMsg still go by the real queue, so
    // the two can be made to disagree.
    if (gFake.rxCountOverride) return gFake.rxCountOverride;
    return int32_t(gFake.receiveBuffer.size());
}

int32_t DIRIR_API RxMsgBytes(int32_t) {
    if (gFake.receiveBuffer.empty()) return -110;
    return int32_t(gFake.receiveBuffer.front().size());
}

int32_t DIRIR_API RxMsg(int32_t, void* buffer) {
    if (gFake.receiveBuffer.empty()) return -110;
    const Bytes& m = gFake.receiveBuffer.front();
    std::memcpy(buffer, m.data(), m.size());
    // The buffer needs room for one byte more than RxMsgBytes reports, for this closing zero.
    static_cast<uint8_t*>(buffer)[m.size()] = 0;
    // Popping comes last because m refers to the front entry.
    gFake.receiveBuffer.pop_front();
    return 0;
}

int32_t Acquire() {
    if (gFake.acquireFails) return 0;
    ++gFake.useCount;
    return 1;
}

int32_t Release() {
    if (gFake.useCount > 0) --gFake.useCount;
    return 1;
}

int32_t Claim(void (*callback)(int32_t), int32_t argument, int32_t countdown, int32_t reload) {
    // There is a single slot, and it is given only for a callback due on each beat (countdown and
    // reload both 1). 0 means refused.
    if (gFake.slotsFull || gFake.callback || countdown != 1 || reload != 1) return 0;
    gFake.callback = callback;
    gFake.callbackArgument = argument;
    ++gFake.claims;
    return 3;
}

void Free(int32_t slot) {
    // 3 is the number Claim hands out; other numbers are ignored and not counted in frees.
    if (slot != 3) return;
    gFake.callback = nullptr;
    ++gFake.frees;
}

RecursiveLock& Lock() {
    return gFake.lock;
}

void EnableWindow(void* window, bool enable) {
    gFake.windowCalls.emplace_back(window, enable);
}
void Center(void*) {}

// The entries are positional and must keep the member order of TransferServices.
const TransferServices kFakeServices = {TxMsg, TxMsgPoll,    WaitCom, RxBufCount, RxMsgBytes,
                                        RxMsg, Acquire,      Release, Claim,      Free,
                                        Lock,  EnableWindow, Center,  nullptr};

TransferServices WithRealTicks() {
    TransferServices s = kFakeServices;
    // The tick members are replaced as a set, so that slots are claimed, freed and locked by the
    // same service; messages and windows stay fake.
    const TransferServices& real = LibraryTransferServices();
    s.tickAcquire = real.tickAcquire;
    s.tickRelease = real.tickRelease;
    s.tickClaimSlot = real.tickClaimSlot;
    s.tickFreeSlot = real.tickFreeSlot;
    s.tickLock = real.tickLock;
    s.tickRunSoon = real.tickRunSoon;
    return s;
}
const TransferServices kRealTickServices = WithRealTicks();

}  // namespace

FakeMaster& FakeMaster::Get() {
    return gFake;
}

void FakeMaster::Install() {
    sent.clear();
    submitResult = nullptr;
    waitResult = nullptr;
    pollAnswers.clear();
    receiveBuffer.clear();
    rxCountOverride = 0;
    acquireFails = slotsFull = false;
    useCount = 0;
    callback = nullptr;
    callbackArgument = -1;
    claims = frees = 0;
    windowCalls.clear();
    SetTransferServices(&kFakeServices);
}

void FakeMaster::InstallWithRealTicks() {
    // Install must run first, since it puts in the table with the fake ticks, which the next call
    // replaces. Tick then finds no callback, as claims go to the library.
    Install();
    SetTransferServices(&kRealTickServices);
}

void FakeMaster::Remove() {
    SetTransferServices(nullptr);
}

bool FakeMaster::Tick() {
    // The lock is held during the callback, and being recursive it can be taken again by the
    // callback through the Lock service.
    std::lock_guard<RecursiveLock> guard(lock);
    if (!callback) return false;
    callback(callbackArgument);
    return true;
}

int FakeMaster::TickUntilFreed(int limit) {
    // The beat in which the callback frees its slot still counts: freed during the third beat
    // gives 3. A result equal to limit can mean that the slot is still claimed.
    int beats = 0;
    while (beats < limit && Tick()) ++beats;
    return beats;
}

std::vector<Bytes> FakeMaster::Messages() const {
    std::vector<Bytes> out;
    for (const Sent& s : sent)
        if (!s.poll) out.push_back(s.data);
    return out;
}

int FakeMaster::Polls() const {
    int n = 0;
    for (const Sent& s : sent) n += s.poll ? 1 : 0;
    return n;
}

Bytes Answer(int32_t terminal, int marker, const Bytes& data) {
    Bytes m(3 + data.size());
    // Two decimal digits, so terminal 7 becomes "07" and 32 becomes "32"; the number must lie in 0
    // to 99.
    m[0] = uint8_t('0' + terminal / 10);
    m[1] = uint8_t('0' + terminal % 10);
    m[2] = uint8_t(marker);
    std::copy(data.begin(), data.end(), m.begin() + 3);
    return m;
}

std::vector<Bytes> ServedBlocks(int32_t terminal, const Bytes& contents, size_t blockSize) {
    std::vector<Bytes> out;
    // 300 bytes in blocks of 128 give 128, 128 and 44 bytes with markers 0, 1, 1, then the end
    // block. Empty contents give the end block alone. blockSize must be above 0 for the loop to
    // advance.
    for (size_t at = 0; at < contents.size(); at += blockSize) {
        const size_t n = std::min(blockSize, contents.size() - at);
        out.push_back(Answer(terminal, at == 0 ? 0 : 1,
                             Bytes(contents.begin() + long(at), contents.begin() + long(at + n))));
    }
    out.push_back(Answer(terminal, 2));
    return out;
}

Bytes Pattern(size_t size, uint8_t seed) {
    Bytes b(size);
    // i * 7 alone repeats every 256 bytes; the i / 251 term shifts that, so with seed 0 byte 0 is
    // 0 but byte 256 is 1, and blocks in the wrong order show up.
    for (size_t i = 0; i < size; ++i) b[i] = uint8_t(i * 7 + seed + i / 251);
    return b;
}

std::string TempPath(const std::string& name) {
    static const std::string dir = [] {
        // The process id keeps test programs running at the same time out of each other's folder.
        std::string d = (std::filesystem::temp_directory_path() /
                         ("dirir_transfer_" + std::to_string(getpid())))
                            .string();
        std::filesystem::create_directories(d);
        // Destroyed at normal program exit, after dir, whose initialisation finishes later; hence
        // its own copy of the path.
        static struct Cleanup {
            std::string path;
            ~Cleanup() {
                std::error_code e;
                std::filesystem::remove_all(path, e);
            }
        } cleanup{d};
        return d;
    }();
    return dir + "/" + name;
}

Bytes ReadFileBytes(const std::string& path) {
    // A file that can't be opened reads as empty, so check existence separately where the
    // difference matters.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

NetmTransferInfo WaitForTransferEnd(int32_t port, int polls) {
    NetmTransferInfo info{};
    // Returns with active still set when the reads run out, so callers must check it; 200 polls
    // allow roughly a second.
    for (int i = 0; i < polls; ++i) {
        QVnetmTransferStatus(port, &info);
        if (!info.active) break;
        SleepMs(5);
    }
    return info;
}

}  // namespace dirir::test
