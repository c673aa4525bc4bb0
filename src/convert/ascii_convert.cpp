// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Data file <-> comma-separated ASCII: one record per line, fields split by
// commas, text fields in double quotes (written as stored, quotes not
// escaped), 0x1A after the last record.
#include <charconv>
#include <cstdio>
#include <cstring>

#include "DIRir32.h"
#include "convert/data_file.h"
#include "convert/number_text.h"
#include "convert/terminal_number.h"

namespace dirir {
namespace {

// Longest text a field may have on import, quotes not counted; the 82nd character makes the file a
// format error.
constexpr std::size_t kMaxAsciiText = 81;

// Records lie back to back in the data file, so reading each field by its own size is what keeps
// the position right. A short read ends the export with the file error.
int WriteAsciiRecords(std::FILE* data, std::FILE* ascii, const DataFields& fields, int terminator) {
    unsigned char bytes[256];
    char text[kNumberTextSize];
    for (unsigned r = 0; r < fields.records; ++r) {
        for (unsigned i = 0; i < fields.count; ++i) {
            const DataField& field = fields.field[i];
            if (!ReadBytes(data, bytes, field.size)) return FQV_CONV_ERR_FILE;
            bool written = true;
            switch (field.type) {
                case FQV_FIELD_INTEGER: {
                    // to_chars writes no terminating zero, so the length comes from the end
                    // pointer; 65535 gives five characters.
                    auto end = std::to_chars(text, text + sizeof text, ReadU16(bytes)).ptr;
                    written = WriteBytes(ascii, text, static_cast<std::size_t>(end - text));
                    break;
                }
                // The full stored size goes out, padding included: a five-byte field holding AB
                // and three blanks gives seven characters with the quotes.
                case FQV_FIELD_TEXT:
                    written = WriteByte(ascii, '"') && WriteBytes(ascii, bytes, field.size) &&
                              WriteByte(ascii, '"');
                    break;
                case FQV_FIELD_NUMBER:
                    NumberToText(DecodeTerminalNumber(bytes), text);
                    written = WriteBytes(ascii, text, std::strlen(text));
                    break;
                default:  // no text for a type we do not know; its bytes are skipped
                    break;
            }
            if (!written) return FQV_CONV_ERR_FILE;
            // The comma is written even after a field of unknown type, so later fields keep their
            // column. Three fields get two commas.
            if (i + 1 < fields.count && !WriteByte(ascii, ',')) return FQV_CONV_ERR_FILE;
        }
        if (int rc = WriteRecordEnd(terminator, ascii); rc != FQV_CONV_OK) return rc;
    }
    return WriteByte(ascii, kEndOfFile) ? FQV_CONV_OK : FQV_CONV_ERR_FILE;
}

// FQVBasicConvFromAsc refuses a layout with other types, because WriteAsciiField would store them
// as text.
bool KnownType(unsigned char type) {
    return type == FQV_FIELD_INTEGER || type == FQV_FIELD_NUMBER || type == FQV_FIELD_TEXT;
}

// Writes one field's text as the entry's type.
bool WriteAsciiField(std::FILE* data, const FieldLayoutEntry& entry, const char* text,
                     std::size_t length) {
    unsigned char bytes[256];
    switch (entry.type) {
        case FQV_FIELD_INTEGER:
            // Keeps the low 16 bits: a parsed 65537 would be stored as 1.
            StoreU16(bytes, static_cast<unsigned>(ParseInteger(text, text + length) & 0xFFFF));
            return WriteBytes(data, bytes, 2);
        case FQV_FIELD_NUMBER:
            EncodeTerminalNumber(ParseDouble(text, text + length), bytes);
            return WriteBytes(data, bytes, kTerminalNumberSize);
        default: {
            const std::size_t size = entry.width;
            // Text is cut or blank-padded to the entry's width, since the data file has no
            // separators: with width 5, ABCDEFG becomes ABCDE and AB gets three blanks.
            const std::size_t copied = length < size ? length : size;
            std::memcpy(bytes, text, copied);
            std::memset(bytes + copied, ' ', size - copied);
            return WriteBytes(data, bytes, size);
        }
    }
}

// FieldStart lies between fields, Quoted inside the double quotes, Plain inside unquoted text.
// AfterQuote has seen the closing quote and waits for the comma or line end that stores the field.
enum class AsciiState { FieldStart, Quoted, Plain, AfterQuote };

// Fields are cut from one stream; commas and line ends both only end a
// field, and every layout.count fields make a record.
int ReadAsciiRecords(std::FILE* ascii, std::FILE* data, const FieldLayout& layout,
                     unsigned* records) {
    const unsigned count = layout.count;
    unsigned i = 0;  // the entry the current field goes to
    AsciiState state = AsciiState::FieldStart;
    char text[kMaxAsciiText];
    std::size_t length = 0;

    auto endField = [&]() -> int {
        // The limit is tested at the first field of a new record, so a file of exactly 65535
        // records followed by line ends or the end mark still passes.
        if (i == 0 && *records == kMaxDataRecords) return FQV_CONV_ERR_RECORD_COUNT;
        if (!WriteAsciiField(data, layout.entries[i], text, length)) return FQV_CONV_ERR_FILE;
        state = AsciiState::FieldStart;
        if (++i == count) {
            i = 0;
            // Counted once the last field is stored, so the number given to the header never
            // includes a partial record.
            ++*records;
        }
        return FQV_CONV_OK;
    };
    auto append = [&](int c) {
        if (length == kMaxAsciiText) return false;
        text[length++] = static_cast<char>(c);
        return true;
    };

    for (;;) {
        const int c = std::getc(ascii);
        if (c == EOF) {
            if (std::ferror(ascii)) return FQV_CONV_ERR_FILE;
            // The end of the input ends a field like a line end would; a
            // record it leaves incomplete is an error.
            if (state == AsciiState::Plain || state == AsciiState::AfterQuote) {
                if (int rc = endField(); rc != FQV_CONV_OK) return rc;
            }
            // Success only between records: an open quote, or one field read of a three-field
            // record, gives the format error.
            return state == AsciiState::FieldStart && i == 0 ? FQV_CONV_OK : FQV_CONV_ERR_FORMAT;
        }
        switch (state) {
            case AsciiState::FieldStart:
                // The end mark is recognised where a field would start, and is accepted only when
                // no record is half read.
                if (c == kEndOfFile) return i == 0 ? FQV_CONV_OK : FQV_CONV_ERR_FORMAT;
                // Skips blank lines, leading blanks and the LF of a CR LF pair, whose CR has
                // already ended the field. Without this the LF would start a field of its own.
                if (c == ' ' || c == '\r' || c == '\n') break;
                length = 0;
                if (c == '"') {
                    state = AsciiState::Quoted;
                } else {
                    append(c);
                    state = AsciiState::Plain;
                }
                break;
            case AsciiState::Quoted:
                // The next quote closes the text, matching the writer, which does not escape
                // quotes inside.
                if (c == '"') {
                    state = AsciiState::AfterQuote;
                } else if (c == '\r' || c == '\n' || !append(c)) {
                    return FQV_CONV_ERR_FORMAT;
                }
                break;
            case AsciiState::Plain:
                if (c == ',' || c == '\r' || c == '\n') {
                    if (int rc = endField(); rc != FQV_CONV_OK) return rc;
                } else if (!append(c)) {
                    return FQV_CONV_ERR_FORMAT;
                }
                break;
            case AsciiState::AfterQuote:
                if (c == ' ') break;
                if (c != ',' && c != '\r' && c != '\n') return FQV_CONV_ERR_FORMAT;
                if (int rc = endField(); rc != FQV_CONV_OK) return rc;
                break;
        }
    }
}

}  // namespace
}  // namespace dirir

using namespace dirir;

extern "C" DIRIR_FN(FQVBasicConvToAsc)(const char* dataFileName, const char* asciiFileName,
                                       int32_t terminator) noexcept {
    return ExportDataFile(dataFileName, asciiFileName, terminator, WriteAsciiRecords);
}

extern "C" DIRIR_FN(FQVBasicConvFromAsc)(const char* asciiFileName, const char* dataFileName,
                                         const FieldLayout* fields) noexcept {
    if (asciiFileName == nullptr || dataFileName == nullptr) return FQV_CONV_ERR_FILE;
    std::FILE* ascii = OpenSource(asciiFileName);
    if (ascii == nullptr) return FQV_CONV_ERR_FILE;
    // The layout is checked before the destination is created, so a refused
    // one leaves an existing file alone.
    int rc = FQV_CONV_OK;
    if (fields == nullptr) {
        rc = FQV_CONV_ERR_LAYOUT;
    } else if (fields->count == 0 || fields->count > kMaxLayoutFields) {
        rc = FQV_CONV_ERR_FIELD_COUNT;
    } else {
        for (unsigned i = 0; i < fields->count; ++i)
            if (!KnownType(fields->entries[i].type)) rc = FQV_CONV_ERR_LAYOUT;
    }
    // No destination exists yet, so just the source is closed and rc handed back.
    if (rc != FQV_CONV_OK) return CloseFiles(nullptr, ascii, rc);
    // ImportDataFile takes over the source from here and closes it on success and failure alike.
    return ImportDataFile(ascii, asciiFileName, dataFileName, fields,
                          [fields](std::FILE* in, std::FILE* data, unsigned* records) {
                              return ReadAsciiRecords(in, data, *fields, records);
                          });
}
