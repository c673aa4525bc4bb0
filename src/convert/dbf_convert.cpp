// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Data file <-> dBase III table.
//
//   header 32 bytes   3, YY, MM, DD, u32 records, u16 header length
//                     (32 n + 33), u16 record length (1 + widths), zeros
//   n x 32 bytes      name[11], type 'C'/'N', 0 x4, width, decimals, 0 0, 1, 0 x11
//   0x0D
//   records           ' ' (or '*' deleted), then each column in its width
//   0x1A
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "DIRir32.h"
#include "convert/data_file.h"
#include "convert/dbf_date.h"
#include "convert/number_text.h"
#include "convert/terminal_number.h"

namespace dirir {
namespace {

constexpr std::size_t kDbfHeaderSize = 32;
constexpr std::size_t kDbfDescriptorSize = 32;
// Lower than the 65535 the data file's 16-bit count can hold; a table with more is refused on
// import.
constexpr unsigned kMaxDbfRecords = 65000;
constexpr unsigned char kDescriptorEnd = 0x0D;

// One column of the table to be written. DefaultColumns or LayoutColumns fills it, then the header
// and record writers both use it, so their widths agree.
struct Column {
    char name[11];
    unsigned char type;  // 'C' or 'N'
    unsigned width;
    unsigned decimals;
};

void SetColumnName(Column* column, const char* name) {
    // At most 10 characters whatever the caller's entry holds; the rest zero.
    std::memset(column->name, 0, sizeof column->name);
    for (std::size_t i = 0; i < 10 && name[i] != '\0'; ++i) column->name[i] = name[i];
}

// Columns for a call without a layout, named CAMPO1, CAMPO2 and so on. With at most 28 fields the
// name needs seven characters, inside the ten allowed.
void DefaultColumns(const DataFields& fields, Column* columns) {
    for (unsigned i = 0; i < fields.count; ++i) {
        Column& column = columns[i];
        char name[11] = "CAMPO";
        *std::to_chars(name + 5, name + 10, i + 1).ptr = '\0';
        SetColumnName(&column, name);
        switch (fields.field[i].type) {
            case FQV_FIELD_INTEGER:
                // Five digits hold the largest stored value, 65535.
                column.type = 'N', column.width = 5, column.decimals = 0;
                break;
            case FQV_FIELD_NUMBER:
                // Room for values up to 999999999.99; NumberColumnText writes asterisks beyond
                // that.
                column.type = 'N', column.width = 12, column.decimals = 2;
                break;
            default:
                column.type = 'C', column.width = fields.field[i].size, column.decimals = 0;
                break;
        }
    }
}

// The caller's columns, each fitting its field; -304 when one does not.
int LayoutColumns(const DataFields& fields, const FieldLayout& layout, Column* columns) {
    if (layout.count != fields.count) return FQV_CONV_ERR_LAYOUT;
    for (unsigned i = 0; i < fields.count; ++i) {
        const FieldLayoutEntry& entry = layout.entries[i];
        const unsigned char type = fields.field[i].type;
        // The entry's type is a dBASE letter here, not an FQV_FIELD value. An integer column may
        // have no decimals; a field of any other type never fits.
        const bool fits = (type == FQV_FIELD_INTEGER && entry.type == 'N' && entry.decimals == 0) ||
                          (type == FQV_FIELD_NUMBER && entry.type == 'N') ||
                          (type == FQV_FIELD_TEXT && entry.type == 'C');
        if (!fits) return FQV_CONV_ERR_LAYOUT;
        Column& column = columns[i];
        // A name filling all 11 bytes has no terminating zero, so it is copied into 12 bytes with
        // one added.
        char name[12];
        std::memcpy(name, entry.name, 11);
        name[11] = '\0';
        SetColumnName(&column, name);
        column.type = entry.type;
        // May be narrower than the field: the record writer then cuts text, keeps an integer's
        // last digits and turns a number outside the column's bounds into asterisks.
        column.width = entry.width;
        column.decimals = type == FQV_FIELD_NUMBER ? entry.decimals : 0;
    }
    return FQV_CONV_OK;
}

bool WriteDbfHeader(std::FILE* dbf, const DataFields& fields, const Column* columns) {
    const DbfDate date = CurrentDbfDate();
    unsigned char header[kDbfHeaderSize] = {};
    header[0] = 3;
    // The double remainder gives 0 to 99 for negative years too: 2025 and 125 both give 25, and -1
    // gives 99.
    header[1] = static_cast<unsigned char>(((date.year % 100) + 100) % 100);
    header[2] = static_cast<unsigned char>(date.month);
    header[3] = static_cast<unsigned char>(date.day);
    for (int b = 0; b < 4; ++b)
        header[4 + b] = static_cast<unsigned char>(fields.records >> (8 * b));
    // Header, descriptors and end byte together: three columns give 32 + 96 + 1 = 129, the offset
    // where the first record begins.
    StoreU16(header + 8, 32 * fields.count + 33);
    // Starts at 1 for the deletion flag ahead of the columns; widths 5, 12 and 20 give 38.
    unsigned recordLength = 1;
    for (unsigned i = 0; i < fields.count; ++i) recordLength += columns[i].width;
    StoreU16(header + 10, recordLength);
    if (!WriteBytes(dbf, header, sizeof header)) return false;
    for (unsigned i = 0; i < fields.count; ++i) {
        unsigned char descriptor[kDbfDescriptorSize] = {};
        std::memcpy(descriptor, columns[i].name, 11);
        descriptor[11] = columns[i].type;
        descriptor[16] = static_cast<unsigned char>(columns[i].width);
        descriptor[17] = static_cast<unsigned char>(columns[i].decimals);
        descriptor[20] = 1;
        if (!WriteBytes(dbf, descriptor, sizeof descriptor)) return false;
    }
    return WriteByte(dbf, kDescriptorEnd);
}

// A number in "%w.df", or w asterisks outside the bounds, which always keep
// one character for the point.
std::size_t NumberColumnText(double v, unsigned w, unsigned d, char* out) {
    // With w 12 and d 2 the bounds are (10^11 - 1) / 100 = 999999999.99 and -(10^10 - 1) / 100 =
    // -99999999.99. The lower one has a digit less because the minus sign takes a place. With d 0
    // the point's place stays reserved, so w 5 allows at most 9999.
    const double scale = std::pow(10.0, d);
    const double upper = (std::pow(10.0, static_cast<int>(w) - 1) - 1) / scale;
    const double lower = -(std::pow(10.0, static_cast<int>(w) - 2) - 1) / scale;
    // NaN compares false with both bounds, so it needs its own test to become asterisks.
    if (std::isnan(v) || v > upper || v < lower) {
        std::memset(out, '*', w);
        return w;
    }
    char digits[kFixedTextSize];
    const std::size_t n = FormatFixed(v, static_cast<int>(d), digits);
    const std::size_t pad = n < w ? w - n : 0;
    std::memset(out, ' ', pad);
    std::memcpy(out + pad, digits, n);
    return w;  // the first w characters
}

int WriteDbfRecords(std::FILE* data, std::FILE* dbf, const DataFields& fields,
                    const Column* columns) {
    unsigned char bytes[256];
    char text[kFixedTextSize + 256];
    for (unsigned r = 0; r < fields.records; ++r) {
        // Blank flag: the data file has no mark for deleted records, so each one is written as
        // live.
        if (!WriteByte(dbf, ' ')) return FQV_CONV_ERR_FILE;
        for (unsigned i = 0; i < fields.count; ++i) {
            const DataField& field = fields.field[i];
            const unsigned w = columns[i].width;
            if (!ReadBytes(data, bytes, field.size)) return FQV_CONV_ERR_FILE;
            if (field.type == FQV_FIELD_INTEGER) {
                char digits[8];
                const std::size_t n = static_cast<std::size_t>(
                    std::to_chars(digits, digits + 8, ReadU16(bytes)).ptr - digits);
                // right-aligned; only the last w digits when they do not fit
                const std::size_t pad = n < w ? w - n : 0;
                std::memset(text, ' ', pad);
                // 1234 in width 3 is written as 234, and in width 6 after two blanks.
                const std::size_t shown = n < w ? n : w;
                std::memcpy(text + pad, digits + (n - shown), shown);
            } else if (field.type == FQV_FIELD_NUMBER) {
                NumberColumnText(DecodeTerminalNumber(bytes), w, columns[i].decimals, text);
            } else {
                const std::size_t shown = field.size < w ? field.size : w;
                std::memcpy(text, bytes, shown);
                std::memset(text + shown, ' ', w - shown);
            }
            // Exactly w bytes per column keeps each record at the length stored in the header.
            if (!WriteBytes(dbf, text, w)) return FQV_CONV_ERR_FILE;
        }
    }
    return WriteByte(dbf, kEndOfFile) ? FQV_CONV_OK : FQV_CONV_ERR_FILE;
}

// What the reader keeps of a column descriptor.
struct DbfColumn {
    unsigned char type;
    unsigned width;
    unsigned decimals;
};

// The terminal fields the columns give when the caller passes none.
int DefaultFields(const DbfColumn* columns, unsigned n, FieldLayout* layout) {
    std::memset(layout, 0, sizeof *layout);
    layout->count = static_cast<unsigned char>(n);
    for (unsigned i = 0; i < n; ++i) {
        FieldLayoutEntry& entry = layout->entries[i];
        switch (columns[i].type) {
            case 'N':
                // Four digits reach 9999 and fit 16 bits; five could reach 99999, past 65535. So
                // an integer exported in the default width of 5 comes back as a number unless the
                // caller gives a layout.
                entry.type = columns[i].width <= 4 && columns[i].decimals == 0 ? FQV_FIELD_INTEGER
                                                                               : FQV_FIELD_NUMBER;
                break;
            case 'C':
                entry.type = FQV_FIELD_TEXT,
                entry.width = static_cast<unsigned char>(columns[i].width);
                break;
            case 'D':
                entry.type = FQV_FIELD_TEXT, entry.width = 8;
                break;
            case 'L':
                entry.type = FQV_FIELD_TEXT, entry.width = 1;
                break;
            default:
                return FQV_CONV_ERR_FILE;
        }
    }
    return FQV_CONV_OK;
}

// Tells whether a caller's field can take a column. Width and decimals are not compared: a number
// is converted and text cut or padded when the records are read.
bool FieldFitsColumn(unsigned char type, unsigned char column) {
    switch (type) {
        case FQV_FIELD_INTEGER:
        case FQV_FIELD_NUMBER:
            return column == 'N';
        case FQV_FIELD_TEXT:
            return column == 'C' || column == 'D' || column == 'L';
        default:  // a field the data file could not describe
            return false;
    }
}

// Copies the live records, converting each column to its field. Fields and columns pair by index,
// so layout.count must equal the number of columns, which the caller ensures. The stream must
// stand at the first record's flag.
int ReadDbfRecords(std::FILE* dbf, std::FILE* data, unsigned dbfRecords, unsigned recordLength,
                   const DbfColumn* columns, const FieldLayout& layout, unsigned* records) {
    unsigned char column[256];
    unsigned char field[256];
    // The caller has refused counts above 65000, so the 16-bit counter loses nothing. Deleted
    // records use up the count as well.
    for (uint16_t left = static_cast<uint16_t>(dbfRecords); left != 0; --left) {
        int flag = std::getc(dbf);
        // Fewer records than the header promised is a layout error, a failed read a file error.
        if (flag == EOF) return std::ferror(dbf) ? FQV_CONV_ERR_FILE : FQV_CONV_ERR_LAYOUT;
        if (flag != '*' && flag != ' ') {
            // a stray byte: the next one stands in for the flag
            flag = std::getc(dbf);
            if (flag == EOF) return std::ferror(dbf) ? FQV_CONV_ERR_FILE : FQV_CONV_ERR_LAYOUT;
        }
        if (flag == '*') {
            // The flag is already read, so a record length of 38 leaves 37 bytes to skip. The test
            // for 0 keeps the unsigned subtraction from wrapping round to a huge count.
            for (unsigned skip = recordLength > 0 ? recordLength - 1 : 0; skip > 0; --skip)
                if (std::getc(dbf) == EOF) return FQV_CONV_ERR_FILE;
            continue;
        }
        for (unsigned i = 0; i < layout.count; ++i) {
            const unsigned width = columns[i].width;
            // Read by the column's width, not the field's size, so the next column starts in the
            // right place even when text is cut.
            if (!ReadBytes(dbf, column, width)) return FQV_CONV_ERR_FILE;
            const FieldLayoutEntry& entry = layout.entries[i];
            const char* text = reinterpret_cast<const char*>(column);
            std::size_t size = 0;
            if (entry.type == FQV_FIELD_INTEGER) {
                StoreU16(field, static_cast<unsigned>(ParseInteger(text, text + width) & 0xFFFF));
                size = 2;
            } else if (entry.type == FQV_FIELD_NUMBER) {
                EncodeTerminalNumber(ParseDouble(text, text + width), field);
                size = kTerminalNumberSize;
            } else {
                size = entry.width;
                const std::size_t copied = width < size ? width : size;
                std::memcpy(field, column, copied);
                // Text is padded with zeros here, while the ASCII import pads with blanks: a
                // 3-character column in a 5-byte field ends in two zeros.
                std::memset(field + copied, 0, size - copied);
            }
            if (!WriteBytes(data, field, size)) return FQV_CONV_ERR_FILE;
        }
        // Counts live, complete records, so the result can be lower than the table's own count.
        ++*records;
    }
    return FQV_CONV_OK;
}

}  // namespace
}  // namespace dirir

using namespace dirir;

extern "C" DIRIR_FN(FQVBasicConvToDBF)(const char* dataFileName, const char* dbfFileName,
                                       const FieldLayout* columns) noexcept {
    if (dataFileName == nullptr || dbfFileName == nullptr) return FQV_CONV_ERR_FILE;
    unsigned char header[kDataHeaderSize];
    std::FILE* data = nullptr;
    if (int rc = OpenDataFile(dataFileName, header, &data); rc != FQV_CONV_OK) return rc;
    DataFields fields;
    DescribeDataFile(header, &fields);
    // Columns are settled before the DBF is created, so a refused layout
    // leaves an existing file alone. A field type we do not know has no
    // column type.
    int rc = FQV_CONV_OK;
    for (unsigned i = 0; i < fields.count; ++i) {
        const unsigned char type = fields.field[i].type;
        if (type != FQV_FIELD_INTEGER && type != FQV_FIELD_NUMBER && type != FQV_FIELD_TEXT)
            rc = FQV_CONV_ERR_LAYOUT;
    }
    Column table[kDataHeaderFields];
    if (rc == FQV_CONV_OK) {
        if (columns == nullptr || columns->count == 0) {
            DefaultColumns(fields, table);
        } else {
            rc = LayoutColumns(fields, *columns, table);
        }
    }
    if (rc != FQV_CONV_OK) return CloseFiles(nullptr, data, rc);
    ReplacementFile out;
    if (!CreateDestination(out, dataFileName, dbfFileName))
        return CloseFiles(nullptr, data, FQV_CONV_ERR_FILE);
    std::FILE* dbf = out.Stream();
    rc = WriteDbfHeader(dbf, fields, table) ? WriteDbfRecords(data, dbf, fields, table)
                                            : FQV_CONV_ERR_FILE;
    return CloseFiles(out, data, rc);
}

extern "C" DIRIR_FN(FQVBasicConvFromDBF)(const char* dbfFileName, const char* dataFileName,
                                         const FieldLayout* fields) noexcept {
    if (dbfFileName == nullptr || dataFileName == nullptr) return FQV_CONV_ERR_FILE;
    std::FILE* dbf = OpenSource(dbfFileName);
    if (dbf == nullptr) return FQV_CONV_ERR_FILE;

    // Everything the DBF and the layout can refuse is checked before the
    // data file is created.
    unsigned char header[kDbfHeaderSize];
    if (!ReadBytes(dbf, header, sizeof header) || (header[0] != 0x03 && header[0] != 0x83))
        return CloseFiles(nullptr, dbf, FQV_CONV_ERR_FILE);
    const unsigned headerLength = ReadU16(header + 8);
    // Lengths below 33 are caught first, because the unsigned subtraction would wrap. A length of
    // 129 gives (129 - 33) / 32 = 3 columns, and more than 10 are refused.
    if (headerLength < 33 || (headerLength - 33) / 32 > kMaxLayoutFields)
        return CloseFiles(nullptr, dbf, FQV_CONV_ERR_FIELD_COUNT);
    const unsigned n = (headerLength - 33) / 32;
    // The top byte is made unsigned before the shift, since 0x80 and above shifted by 24 would not
    // fit an int.
    const unsigned dbfRecords =
        header[4] | header[5] << 8 | header[6] << 16 | static_cast<unsigned>(header[7]) << 24;
    if (dbfRecords > kMaxDbfRecords) return CloseFiles(nullptr, dbf, FQV_CONV_ERR_RECORD_COUNT);
    const unsigned recordLength = ReadU16(header + 10);

    DbfColumn columns[kMaxLayoutFields];
    for (unsigned i = 0; i < n; ++i) {
        unsigned char descriptor[kDbfDescriptorSize];
        if (!ReadBytes(dbf, descriptor, sizeof descriptor))
            return CloseFiles(nullptr, dbf, FQV_CONV_ERR_FILE);
        columns[i] = {descriptor[11], descriptor[16], descriptor[17]};
    }
    unsigned char terminator;
    // Reads past the end byte, so that the next read is the first record's flag.
    if (!ReadBytes(dbf, &terminator, 1)) return CloseFiles(nullptr, dbf, FQV_CONV_ERR_FILE);

    FieldLayout layout;
    if (fields == nullptr || fields->count == 0) {
        if (int rc = DefaultFields(columns, n, &layout); rc != FQV_CONV_OK)
            return CloseFiles(nullptr, dbf, rc);
    } else {
        if (fields->count != n) return CloseFiles(nullptr, dbf, FQV_CONV_ERR_LAYOUT);
        for (unsigned i = 0; i < n; ++i)
            if (!FieldFitsColumn(fields->entries[i].type, columns[i].type))
                return CloseFiles(nullptr, dbf, FQV_CONV_ERR_LAYOUT);
        // Copies the count byte and just the n entries in use, 43 bytes for three, since the
        // caller's memory may end there.
        std::memcpy(&layout, fields, 1 + n * sizeof(FieldLayoutEntry));
    }

    ReplacementFile out;
    if (!CreateDestination(out, dbfFileName, dataFileName))
        return CloseFiles(nullptr, dbf, FQV_CONV_ERR_FILE);
    std::FILE* data = out.Stream();
    unsigned char dataHeader[kDataHeaderSize];
    BuildDataHeader(&layout, dataHeader);
    if (!WriteBytes(data, dataHeader, kDataHeaderSize))
        return CloseFiles(out, dbf, FQV_CONV_ERR_LAYOUT);
    unsigned records = 0;
    const int rc = ReadDbfRecords(dbf, data, dbfRecords, recordLength, columns, layout, &records);
    // Runs even after a failed read; rc takes precedence below, and CloseFiles then discards the
    // file.
    const int finished = FinishDataFile(data, dataHeader, records);
    return CloseFiles(out, dbf, rc != FQV_CONV_OK ? rc : finished);
}
