// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// A scripted network master and tick service standing in for the real ones,
// so every step of a transfer can be checked without a line or a clock.
// The "terminal" behind it serves a scripted list of poll answers.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "transfer/transfer_services.h"

namespace dirir::test {

using Bytes = std::vector<uint8_t>;

struct FakeMaster {
    // Everything submitted: kind-2 messages with their data, polls as "POLL".
    struct Sent {
        int32_t port;
        int32_t terminal;
        bool poll;
        Bytes data;
    };
    std::vector<Sent> sent;
    // Result of each submission / wait, by index of the submission (0 is the
    // opening command); missing entries are 0.
    std::function<int32_t(size_t index)> submitResult;
    std::function<int32_t(size_t index)> waitResult;
    // What the terminal answers to each poll, in turn: an empty entry means
    // the poll brought nothing. After the script, polls bring nothing.
    std::deque<Bytes> pollAnswers;
    std::deque<Bytes> receiveBuffer;
    int32_t rxCountOverride = 0;  // non-zero: QVnetmRxBufCount answers this

    // Tick service.
    bool acquireFails = false;
    bool slotsFull = false;
    int32_t useCount = 0;
    void (*callback)(int32_t) = nullptr;
    int32_t callbackArgument = -1;
    int32_t claims = 0, frees = 0;
    RecursiveLock lock;

    std::vector<std::pair<void*, bool>> windowCalls;

    // Runs the claimed callback once, as a beat would; false when no slot is claimed.
    bool Tick();
    // Ticks until the slot is freed (at most limit beats); the number of beats.
    int TickUntilFreed(int limit = 100000);
    std::vector<Bytes> Messages() const;  // kind-2 data only, in order
    int Polls() const;

    static FakeMaster& Get();
    void Install();  // resets and puts the fake in place
    // As Install, but the library's own tick service gives the beat.
    void InstallWithRealTicks();
    static void Remove();
};

// Messages a terminal serving contents as file blocks answers with (the
// address digits, marker, data): marker 0 first, then 1, then the end block.
std::vector<Bytes> ServedBlocks(int32_t terminal, const Bytes& contents, size_t blockSize = 128);
Bytes Answer(int32_t terminal, int marker, const Bytes& data = {});
Bytes Pattern(size_t size, uint8_t seed = 0);
// A temporary directory of the test's own, removed at the end.
std::string TempPath(const std::string& name);
Bytes ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const Bytes& data);
// Reads the transfer status of `port` every 5 ms until it is no longer
// active, `polls` reads at most; the last status read.
NetmTransferInfo WaitForTransferEnd(int32_t port, int polls);

}  // namespace dirir::test
