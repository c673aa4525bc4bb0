// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The PC side of a transfer: one file, opened for reading (transmission) or
// written as a replacement that takes the PC file's place only when the
// reception has ended well (reception). Unbuffered, so a block that cannot
// be stored is seen when it is written, not at close.
#pragma once

#include <cstdint>
#include <cstdio>

#include "common/replace_file.h"

namespace dirir {

struct TransferFile {
    std::FILE* stream;
    ReplacementFile replacement;  // a reception's new contents
};

// False when the file cannot be opened (missing, a directory, no access).
bool TransferFileOpenRead(TransferFile& file, const char* path);
// Starts the replacement of path; false when it cannot be written.
bool TransferFileCreate(TransferFile& file, const char* path);
bool TransferFileIsOpen(const TransferFile& file);
// Size in bytes, or -1 when it cannot be told.
int64_t TransferFileSize(TransferFile& file);
// Up to count bytes; 0 at the end of the file, -1 on a read error.
int32_t TransferFileRead(TransferFile& file, uint8_t* buffer, int32_t count);
// Bytes written (fewer than count when the file could not take them).
int32_t TransferFileWrite(TransferFile& file, const uint8_t* data, int32_t count);
// Closes an open file; false when closing failed. The file is closed either
// way; a reception's replacement is dropped, the PC file left as it was.
bool TransferFileClose(TransferFile& file);
// Ends a reception that has received its end block: the new contents take
// the PC file's place. False (PC file untouched) when they could not be kept.
bool TransferFileKeep(TransferFile& file);

namespace fault {
// Let this many further reads / closes succeed, then fail every one; -1 turns it off.
void FailTransferReadAfter(int reads);
void FailTransferCloseAfter(int closes);
}  // namespace fault

}  // namespace dirir
