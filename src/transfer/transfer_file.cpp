// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "transfer/transfer_file.h"

#include <atomic>
#include <filesystem>
#include <system_error>

namespace dirir {
namespace {

// Gives a transfer one C stream to read, write, measure and close, whether it reads the PC file
// itself or fills a ReplacementFile. Opening or creating sets the stream, and size, read, write
// and close take a null stream as not open. A reception's stream comes from its replacement, so
// Discard or Commit ends it in place of fclose. Two process-wide countdowns can make reads and
// closes fail.
std::atomic<int> gReadsLeft{-1};
std::atomic<int> gClosesLeft{-1};

// True when a fault countdown says this operation fails.
bool Injected(std::atomic<int>& left) {
    // A negative count passes and stays as it is; 0 also stays, so failures go on. From 2, two
    // calls pass and the third fails. A failed exchange reloads n, so threads never use up the
    // same count twice.
    int n = left.load();
    while (n >= 0) {
        if (n == 0) return true;
        if (left.compare_exchange_weak(n, n - 1)) return false;
    }
    return false;
}

}  // namespace

bool TransferFileOpenRead(TransferFile& file, const char* path) {
    file.stream = nullptr;
    if (!FileNameFits(path)) return false;
    std::error_code error;
    // On POSIX systems fopen can open a directory for reading, with only the reads failing later.
    if (std::filesystem::is_directory(path, error)) return false;
    file.stream = std::fopen(path, "rb");
    if (!file.stream) return false;
    std::setvbuf(file.stream, nullptr, _IONBF, 0);
    return true;
}

bool TransferFileCreate(TransferFile& file, const char* path) {
    file.stream = nullptr;
    if (!file.replacement.Create(path)) return false;
    file.stream = file.replacement.Stream();
    std::setvbuf(file.stream, nullptr, _IONBF, 0);
    return true;
}

bool TransferFileIsOpen(const TransferFile& file) {
    return file.stream != nullptr;
}

int64_t TransferFileSize(TransferFile& file) {
    if (!file.stream) return -1;
    if (std::fseek(file.stream, 0, SEEK_END) != 0) return -1;
    const long size = std::ftell(file.stream);
    if (std::fseek(file.stream, 0, SEEK_SET) != 0) return -1;
    return size < 0 ? -1 : int64_t(size);
}

int32_t TransferFileRead(TransferFile& file, uint8_t* buffer, int32_t count) {
    // A count of 0 gives 0 even without an open file.
    if (!file.stream || count <= 0) return count == 0 ? 0 : -1;
    if (Injected(gReadsLeft)) return -1;
    const size_t n = std::fread(buffer, 1, size_t(count), file.stream);
    if (n == 0 && std::ferror(file.stream)) return -1;
    return int32_t(n);
}

int32_t TransferFileWrite(TransferFile& file, const uint8_t* data, int32_t count) {
    if (!file.stream || count <= 0) return 0;
    return int32_t(std::fwrite(data, 1, size_t(count), file.stream));
}

bool TransferFileClose(TransferFile& file) {
    if (!file.stream) return true;
    const bool injected = Injected(gClosesLeft);
    bool closed = true;
    if (file.replacement.IsOpen())
        file.replacement.Discard();
    else
        closed = std::fclose(file.stream) == 0;
    file.stream = nullptr;
    return closed && !injected;
}

bool TransferFileKeep(TransferFile& file) {
    if (!file.replacement.IsOpen()) return TransferFileClose(file);
    // Cleared before Discard or Commit, since the stream goes with the replacement.
    file.stream = nullptr;
    if (Injected(gClosesLeft)) {
        file.replacement.Discard();
        return false;
    }
    return file.replacement.Commit();
}

namespace fault {
void FailTransferReadAfter(int reads) {
    gReadsLeft.store(reads);
}
void FailTransferCloseAfter(int closes) {
    gClosesLeft.store(closes);
}
}  // namespace fault

}  // namespace dirir
