// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Data file <-> fixed-width text: one record per line, the fields' texts
// side by side; 0x1A after the last record.
#include <charconv>
#include <cstdio>
#include <cstring>

#include "DIRir32.h"
#include "convert/data_file.h"
#include "convert/number_text.h"
#include "convert/terminal_number.h"

namespace dirir {
namespace {

// "%0*d" / "%0*.2f": zero-filled after the sign up to width; a longer text is kept.
std::size_t ZeroFill(const char* text, std::size_t length, std::size_t width, char* out) {
    std::size_t n = 0;
    std::size_t from = 0;
    if (length > 0 && text[0] == '-') {
        out[n++] = '-';
        from = 1;
    }
    for (std::size_t len = length; len < width; ++len) out[n++] = '0';
    std::memcpy(out + n, text + from, length - from);
    return n + length - from;
}

int WriteTextRecords(std::FILE* data, std::FILE* textFile, const DataFields& fields,
                     int terminator) {
    unsigned char bytes[256];
    char digits[kFixedTextSize];
    char text[kFixedTextSize + 16];
    for (unsigned r = 0; r < fields.records; ++r) {
        for (unsigned i = 0; i < fields.count; ++i) {
            const DataField& field = fields.field[i];
            if (!ReadBytes(data, bytes, field.size)) return FQV_CONV_ERR_FILE;
            std::size_t length = 0;
            const char* out = text;
            switch (field.type) {
                case FQV_FIELD_INTEGER: {
                    auto end = std::to_chars(digits, digits + sizeof digits, ReadU16(bytes)).ptr;
                    length = ZeroFill(digits, static_cast<std::size_t>(end - digits), 6, text);
                    break;
                }
                case FQV_FIELD_NUMBER: {
                    const std::size_t n = FormatFixed(DecodeTerminalNumber(bytes), 2, digits);
                    length = ZeroFill(digits, n, 12, text);
                    break;
                }
                case FQV_FIELD_TEXT:
                    out = reinterpret_cast<const char*>(bytes);
                    length = field.size;
                    break;
                default:  // a type we do not know: skipped
                    break;
            }
            if (!WriteBytes(textFile, out, length)) return FQV_CONV_ERR_FILE;
        }
        if (int rc = WriteRecordEnd(terminator, textFile); rc != FQV_CONV_OK) return rc;
    }
    return WriteByte(textFile, kEndOfFile) ? FQV_CONV_OK : FQV_CONV_ERR_FILE;
}

// A record is the layout's record length in bytes from the first byte of a
// line that is not a line end; the rest of that line is dropped.
int ReadTextRecords(std::FILE* textFile, std::FILE* data, std::size_t recordLength,
                    unsigned* records) {
    unsigned char record[kMaxLayoutFields * 255];
    for (;;) {
        int c = std::getc(textFile);
        if (c == EOF || c == kEndOfFile) return std::ferror(textFile) ? FQV_CONV_ERR_FILE : 0;
        if (c == '\r' || c == '\n') continue;
        if (*records == kMaxDataRecords) return FQV_CONV_ERR_RECORD_COUNT;
        record[0] = static_cast<unsigned char>(c);
        const std::size_t rest = recordLength - 1;
        if (rest > 0 && std::fread(record + 1, 1, rest, textFile) != rest)
            return std::ferror(textFile) ? FQV_CONV_ERR_FILE : FQV_CONV_ERR_FORMAT;
        if (!WriteBytes(data, record, recordLength)) return FQV_CONV_ERR_FILE;
        // The record is whole: it counts whether a line end, the end mark
        // or the end of the input follows.
        ++*records;
        do {
            c = std::getc(textFile);
        } while (c != '\r' && c != '\n' && c != EOF && c != kEndOfFile);
        if (c == EOF || c == kEndOfFile) return std::ferror(textFile) ? FQV_CONV_ERR_FILE : 0;
    }
}

}  // namespace
}  // namespace dirir

using namespace dirir;

extern "C" DIRIR_FN(FQVBasicConvToText)(const char* dataFileName, const char* textFileName,
                                        int32_t terminator) noexcept {
    return ExportDataFile(dataFileName, textFileName, terminator, WriteTextRecords);
}

extern "C" DIRIR_FN(FQVBasicConvFromText)(const char* textFileName, const char* dataFileName,
                                          const FieldLayout* fields) noexcept {
    // The layout first: a refused one touches no file.
    if (fields == nullptr) return FQV_CONV_ERR_LAYOUT;
    if (fields->count == 0 || fields->count > kMaxLayoutFields) return FQV_CONV_ERR_FIELD_COUNT;
    std::size_t recordLength = 0;
    for (unsigned i = 0; i < fields->count; ++i) {
        if (fields->entries[i].type != FQV_FIELD_TEXT) return FQV_CONV_ERR_FORMAT;
        recordLength += fields->entries[i].width;
    }
    // A record starts with a byte read, so it cannot be empty.
    if (recordLength == 0) return FQV_CONV_ERR_FORMAT;
    if (textFileName == nullptr || dataFileName == nullptr) return FQV_CONV_ERR_FILE;

    std::FILE* text = OpenSource(textFileName);
    if (text == nullptr) return FQV_CONV_ERR_FILE;
    return ImportDataFile(text, textFileName, dataFileName, fields,
                          [recordLength](std::FILE* in, std::FILE* data, unsigned* records) {
                              return ReadTextRecords(in, data, recordLength, records);
                          });
}
