// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The terminals' data file and what the six converters share.
//
// Header, 128 bytes, little-endian:
//
//   0  'Q' 'V'       magic
//   2  2             format version
//   3  0 0 0 0
//   7  1
//   8  u16           record length (sum of the field sizes)
//   10 u16           record count
//   12 u8            field count n (room for 28)
//   13 0 0
//   15 + 4i          field i: type, size, 0, 0
//
// The records follow back to back, no separator, no end mark.
#pragma once

#include <cstddef>
#include <cstdio>

#include "DIRir32.h"
#include "common/replace_file.h"

namespace dirir {

constexpr std::size_t kDataHeaderSize = 128;
constexpr unsigned kDataHeaderFields = 28;  // descriptors the header has room for
constexpr unsigned kMaxLayoutFields = 10;   // the most a converter writes
constexpr unsigned kMaxDataRecords = 65535;
constexpr unsigned char kEndOfFile = 0x1A;

// Opens `name` with "rb" and reads and checks its header. 0 with the file
// open; -300 when it cannot be opened; -301 (file closed again) when the
// header is short, the magic or version is wrong, or it declares more
// fields than it has room for.
int OpenDataFile(const char* name, unsigned char header[kDataHeaderSize], std::FILE** file);

// Writes what the terminator option selects (0 CR LF, 1 CR, 2 LF, else
// nothing); 0 or -300.
int WriteRecordEnd(int terminator, std::FILE* file);

// A header for a new data file from the layout's first `count` entries
// (the caller has checked count <= 28); record count 0.
void BuildDataHeader(const FieldLayout* layout, unsigned char header[kDataHeaderSize]);

// Stores the record count and writes the header again at the start; 0 or -300.
int FinishDataFile(std::FILE* file, unsigned char header[kDataHeaderSize], unsigned records);

// The fields of an opened data file as the readers walk them: type 1 takes
// 2 bytes, type 2 takes 8, every other type its descriptor's size.
struct DataField {
    unsigned char type;
    unsigned size;
};
struct DataFields {
    unsigned count;
    unsigned records;
    DataField field[kDataHeaderFields];
};
void DescribeDataFile(const unsigned char header[kDataHeaderSize], DataFields* fields);

bool ReadBytes(std::FILE* file, void* bytes, std::size_t size);
bool WriteBytes(std::FILE* file, const void* bytes, std::size_t size);
bool WriteByte(std::FILE* file, unsigned char byte);

// True when both names lead to one existing file.
bool SameFile(const char* source, const char* destination);

// A source opened "rb"; null when the name is null, too long or cannot be opened.
std::FILE* OpenSource(const char* name);

// Closes the source (may be null) and gives the converter's result: `result`
// if it is an error, else -300 if the close failed, else 0.
int CloseFiles(std::nullptr_t, std::FILE* source, int result);

// The destination of a conversion is written beside itself and takes its
// place only when the whole conversion succeeded: a conversion that fails
// leaves an existing file as it was. False when name is the source itself or
// cannot be written.
bool CreateDestination(ReplacementFile& destination, const char* sourceName, const char* name);
// Closes the source; on success puts the destination in place, otherwise
// drops it. The result as CloseFiles gives it (-300 when the destination
// could not be kept).
int CloseFiles(ReplacementFile& destination, std::FILE* source, int result);

// Data file to another form: both names given, the data file opened and
// checked, `check(fields)` passed (its error leaves an existing destination
// alone), the destination created (refused when it is the source),
// `write(data, out, fields)` run, both closed. The result as CloseFiles
// gives it.
template <typename Check, typename Write>
int ExportDataFile(const char* dataName, const char* outName, Check check, Write write) {
    if (dataName == nullptr || outName == nullptr) return FQV_CONV_ERR_FILE;
    unsigned char header[kDataHeaderSize];
    std::FILE* data = nullptr;
    if (int rc = OpenDataFile(dataName, header, &data); rc != FQV_CONV_OK) return rc;
    DataFields fields;
    DescribeDataFile(header, &fields);
    if (int rc = check(fields); rc != FQV_CONV_OK) return CloseFiles(nullptr, data, rc);
    ReplacementFile out;
    if (!CreateDestination(out, dataName, outName))
        return CloseFiles(nullptr, data, FQV_CONV_ERR_FILE);
    const int rc = write(data, out.Stream(), fields);
    return CloseFiles(out, data, rc);
}

// The same for the text forms, whose writers take the record terminator.
using RecordWriter = int (*)(std::FILE* data, std::FILE* out, const DataFields& fields,
                             int terminator);
int ExportDataFile(const char* dataName, const char* outName, int terminator, RecordWriter write);

// A text form to a data file, with `source` open and the layout checked: the
// data file created (refused when it is the source), its header from
// `layout`, `read(source, data, &records)` run, the count of whole records
// stored, both closed (the data file kept only when all went well).
template <typename ReadRecords>
int ImportDataFile(std::FILE* source, const char* sourceName, const char* dataName,
                   const FieldLayout* layout, ReadRecords read) {
    ReplacementFile out;
    if (!CreateDestination(out, sourceName, dataName))
        return CloseFiles(nullptr, source, FQV_CONV_ERR_FILE);
    std::FILE* data = out.Stream();
    unsigned char header[kDataHeaderSize];
    BuildDataHeader(layout, header);
    if (!WriteBytes(data, header, kDataHeaderSize))
        return CloseFiles(out, source, FQV_CONV_ERR_FILE);
    unsigned records = 0;
    const int rc = read(source, data, &records);
    const int finished = FinishDataFile(data, header, records);
    return CloseFiles(out, source, rc != FQV_CONV_OK ? rc : finished);
}

inline unsigned ReadU16(const unsigned char* p) {
    return p[0] | (p[1] << 8);
}
inline void StoreU16(unsigned char* p, unsigned value) {
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
}

}  // namespace dirir
