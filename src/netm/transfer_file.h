// The PC side of a transfer: one file, opened for reading (transmission) or
// created, replacing an existing one (reception). Unbuffered, so a block that
// cannot be stored is seen when it is written, not at close.
#pragma once

#include <cstdint>
#include <cstdio>

namespace dirir {

struct TransferFile {
    std::FILE* stream;
};

// False when the file cannot be opened (missing, a directory, no access).
bool TransferFileOpenRead(TransferFile& file, const char* path);
// Creates or empties the file; false when it cannot be created.
bool TransferFileCreate(TransferFile& file, const char* path);
bool TransferFileIsOpen(const TransferFile& file);
// Size in bytes, or -1 when it cannot be told.
int64_t TransferFileSize(TransferFile& file);
// Up to count bytes; 0 at the end of the file, -1 on a read error.
int32_t TransferFileRead(TransferFile& file, uint8_t* buffer, int32_t count);
// Bytes written (fewer than count when the file could not take them).
int32_t TransferFileWrite(TransferFile& file, const uint8_t* data, int32_t count);
// Closes an open file; false when closing failed. The file is closed either way.
bool TransferFileClose(TransferFile& file);

namespace fault {
// Let this many further reads / closes succeed, then fail every one; -1 turns it off.
void FailTransferReadAfter(int reads);
void FailTransferCloseAfter(int closes);
}  // namespace fault

}  // namespace dirir
