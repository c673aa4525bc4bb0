// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "convert/data_file.h"

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace dirir {

// The layout structs are used as raw bytes, down to a memcpy of the used part in the dBASE import,
// so no padding may slip in. Name 11, type, width and decimals make 14.
static_assert(sizeof(FieldLayoutEntry) == 14, "layout entries are 14 bytes");
// One count byte comes first, so n entries take 1 + 14n bytes, 43 for three.
static_assert(offsetof(FieldLayout, entries) == 1, "the first entry is at offset 1");
static_assert(offsetof(FieldLayoutEntry, type) == 11 && offsetof(FieldLayoutEntry, width) == 12 &&
                  offsetof(FieldLayoutEntry, decimals) == 13,
              "entry layout");

namespace {
constexpr unsigned kOffsetVersion = 2;
constexpr unsigned kOffsetOne = 7;
constexpr unsigned kOffsetRecordLength = 8;
constexpr unsigned kOffsetRecordCount = 10;
constexpr unsigned kOffsetFieldCount = 12;
// Descriptors are 4 bytes each; the 28th starts at 15 + 4 * 27 = 123 and still ends inside the
// 128-byte header.
constexpr unsigned kOffsetFields = 15;
constexpr unsigned char kVersion = 2;
}  // namespace

int OpenDataFile(const char* name, unsigned char header[kDataHeaderSize], std::FILE** file) {
    *file = nullptr;
    std::FILE* f = OpenSource(name);
    if (f == nullptr) return FQV_CONV_ERR_FILE;
    // ReadBytes comes first so that no byte of a short header is examined. Bounding the field
    // count keeps later descriptor reads inside the header. On success the stream stands at the
    // first record.
    const bool valid = ReadBytes(f, header, kDataHeaderSize) && header[0] == 'Q' &&
                       header[1] == 'V' && header[kOffsetVersion] == kVersion &&
                       header[kOffsetFieldCount] <= kDataHeaderFields;
    if (!valid) {
        std::fclose(f);
        return FQV_CONV_ERR_FORMAT;
    }
    *file = f;
    return FQV_CONV_OK;
}

int WriteRecordEnd(int terminator, std::FILE* file) {
    static const unsigned char kCrLf[2] = {0x0D, 0x0A};
    switch (terminator) {
        case FQV_TERM_CRLF:
            return WriteBytes(file, kCrLf, 2) ? FQV_CONV_OK : FQV_CONV_ERR_FILE;
        case FQV_TERM_CR:
            return WriteBytes(file, kCrLf, 1) ? FQV_CONV_OK : FQV_CONV_ERR_FILE;
        case FQV_TERM_LF:
            return WriteBytes(file, kCrLf + 1, 1) ? FQV_CONV_OK : FQV_CONV_ERR_FILE;
        default:
            return FQV_CONV_OK;
    }
}

void BuildDataHeader(const FieldLayout* layout, unsigned char header[kDataHeaderSize]) {
    std::memset(header, 0, kDataHeaderSize);
    header[0] = 'Q';
    header[1] = 'V';
    header[kOffsetVersion] = kVersion;
    header[kOffsetOne] = 1;
    const unsigned count = layout->count;
    header[kOffsetFieldCount] = static_cast<unsigned char>(count);
    unsigned recordLength = 0;
    for (unsigned i = 0; i < count && i < kDataHeaderFields; ++i) {
        const FieldLayoutEntry& entry = layout->entries[i];
        // Integers and numbers have fixed sizes whatever width the entry gives: integer, number
        // and a 20-byte text make a record length of 2 + 8 + 20 = 30.
        unsigned size = entry.width;
        if (entry.type == FQV_FIELD_INTEGER) size = 2;
        if (entry.type == FQV_FIELD_NUMBER) size = 8;
        header[kOffsetFields + 4 * i] = entry.type;
        header[kOffsetFields + 4 * i + 1] = static_cast<unsigned char>(size);
        recordLength += size;
    }
    StoreU16(header + kOffsetRecordLength, recordLength & 0xFFFF);
}

// The count is known only after the records are written, so the header goes out twice: first with
// count 0, then here over the same 128 bytes.
int FinishDataFile(std::FILE* file, unsigned char header[kDataHeaderSize], unsigned records) {
    StoreU16(header + kOffsetRecordCount, records & 0xFFFF);
    if (std::fseek(file, 0, SEEK_SET) != 0) return FQV_CONV_ERR_FILE;
    return WriteBytes(file, header, kDataHeaderSize) ? FQV_CONV_OK : FQV_CONV_ERR_FILE;
}

void DescribeDataFile(const unsigned char header[kDataHeaderSize], DataFields* fields) {
    fields->count = header[kOffsetFieldCount];
    if (fields->count > kDataHeaderFields) fields->count = kDataHeaderFields;
    fields->records = ReadU16(header + kOffsetRecordCount);
    for (unsigned i = 0; i < fields->count; ++i) {
        const unsigned char type = header[kOffsetFields + 4 * i];
        unsigned size = header[kOffsetFields + 4 * i + 1];
        // Same sizes as BuildDataHeader uses; a different size here would shift each later field.
        if (type == FQV_FIELD_INTEGER) size = 2;
        if (type == FQV_FIELD_NUMBER) size = 8;
        fields->field[i] = {type, size};
    }
}

bool ReadBytes(std::FILE* file, void* bytes, std::size_t size) {
    return size == 0 || std::fread(bytes, 1, size, file) == size;
}

bool WriteBytes(std::FILE* file, const void* bytes, std::size_t size) {
    return size == 0 || std::fwrite(bytes, 1, size, file) == size;
}

bool WriteByte(std::FILE* file, unsigned char byte) {
    // fputc gives the byte back as 0 to 255, so a written 0xFF is not mistaken for EOF.
    return std::fputc(byte, file) != EOF;
}

bool SameFile(const char* source, const char* destination) {
    try {
        std::error_code error;
        // Compares the files rather than the spelling, so a relative and an absolute path can
        // match. An error, as when neither file exists, counts as different.
        return std::filesystem::equivalent(source, destination, error) && !error;
    } catch (...) {
        // Building the paths can throw, and an exception leaving the noexcept exported functions
        // would end the process.
        return false;
    }
}

std::FILE* OpenSource(const char* name) {
    return FileNameFits(name) ? std::fopen(name, "rb") : nullptr;
}

int CloseFiles(std::nullptr_t, std::FILE* source, int result) {
    // The source is closed whatever the result, but an earlier error wins over a failed close.
    const bool sourceFailed = source != nullptr && std::fclose(source) != 0;
    if (result != FQV_CONV_OK) return result;
    return sourceFailed ? FQV_CONV_ERR_FILE : FQV_CONV_OK;
}

bool CreateDestination(ReplacementFile& destination, const char* sourceName, const char* name) {
    if (!FileNameFits(name) || SameFile(sourceName, name)) return false;
    return destination.Create(name);
}

int CloseFiles(ReplacementFile& destination, std::FILE* source, int result) {
    // The source closes first, so that its failure also discards the destination; Commit runs only
    // with no error left.
    result = CloseFiles(nullptr, source, result);
    if (result != FQV_CONV_OK) {
        destination.Discard();
        return result;
    }
    return destination.Commit() ? FQV_CONV_OK : FQV_CONV_ERR_FILE;
}

int ExportDataFile(const char* dataName, const char* outName, int terminator, RecordWriter write) {
    // Uses the template with a check that accepts any fields; the lambda carries the terminator,
    // which the template does not know.
    return ExportDataFile(
        dataName, outName, [](const DataFields&) { return int(FQV_CONV_OK); },
        [&](std::FILE* data, std::FILE* out, const DataFields& fields) {
            return write(data, out, fields, terminator);
        });
}

}  // namespace dirir
