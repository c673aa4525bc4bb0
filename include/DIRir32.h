/*
 * DIRir32 - communications library for data-collection terminals.
 *
 * Every function returns a signed 32-bit result: 0 or a positive value (a
 * byte, a count, a setting, a length) is success, a negative value an error.
 * Records the caller passes in are laid out byte for byte as documented.
 */
#ifndef DIRIR32_H
#define DIRIR32_H

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define DIRIR_API __stdcall
#else
#define DIRIR_API
#endif

#if !defined(_WIN32) && defined(DIRIR_BUILDING)
#define DIRIR_EXPORT __attribute__((visibility("default")))
#else
#define DIRIR_EXPORT
#endif

#ifdef __cplusplus
#define DIRIR_NOEXCEPT noexcept
extern "C" {
#else
#define DIRIR_NOEXCEPT
#endif

#define DIRIR_FN(name) DIRIR_EXPORT int32_t DIRIR_API name

/* ======================================================================
 * Library version
 * ====================================================================== */

/* Writes "DIRir32 v2.36" and its NUL (14 bytes) into buffer; returns 14.
 * A null buffer gives -17. */
DIRIR_FN(QVComVersion)(char* buffer) DIRIR_NOEXCEPT;

/* ======================================================================
 * Port layer: Com...
 * ====================================================================== */

/* (port layer declarations) */

/* ======================================================================
 * Network master: QVnetm...
 * ====================================================================== */

/* (network master declarations) */

/* ======================================================================
 * Network master transfers
 * ====================================================================== */

/* (transfer declarations) */

/* ======================================================================
 * Radio network client: RFnet...
 * ====================================================================== */

/* (radio declarations) */

/* ======================================================================
 * XMODEM: XModem...
 * ====================================================================== */

/* (XMODEM declarations) */

/* ======================================================================
 * Data-file conversion: FQVBasicConv...
 * ====================================================================== */

/* Result codes of the conversions (0 is success). */
enum FQVBasicConvResult {
    FQV_CONV_OK = 0,
    /* a file cannot be opened, a read or write is short, a seek or a close
     * fails; also a null file name */
    FQV_CONV_ERR_FILE = -300,
    /* the source is not a data file, or the ASCII or text source is
     * malformed, or a text layout holds a field that is not text */
    FQV_CONV_ERR_FORMAT = -301,
    /* a layout with no fields or more than 10, or a DBF with more than 10
     * columns */
    FQV_CONV_ERR_FIELD_COUNT = -302,
    /* a DBF with more than 65000 records, or more than 65535 records for a
     * data file */
    FQV_CONV_ERR_RECORD_COUNT = -303,
    /* the layout is missing or does not match the file; a DBF that ends
     * before a record; a null number or value pointer */
    FQV_CONV_ERR_LAYOUT = -304
};

/* Field types of a terminal data file. */
enum FQVBasicFieldType {
    FQV_FIELD_INTEGER = 1, /* unsigned 16-bit, little-endian, 2 bytes */
    FQV_FIELD_NUMBER = 2,  /* 8-byte terminal number */
    FQV_FIELD_TEXT = 4     /* text bytes of the entry's size, no terminator */
};

/* Record terminator option of the ASCII and text writers; any other value
 * writes nothing between records. */
enum FQVBasicTerminator {
    FQV_TERM_CRLF = 0,
    FQV_TERM_CR = 1,
    FQV_TERM_LF = 2,
    FQV_TERM_NONE = 3
};

#pragma pack(push, 1)
/* One field (or, for FQVBasicConvToDBF, one DBF column), 14 bytes. */
typedef struct FieldLayoutEntry {
    char name[11];          /* DBF column name, up to 10 characters + NUL */
    unsigned char type;     /* field type 1, 2, 4; for the DBF writer 'C' or 'N' */
    unsigned char width;    /* size of a text field; DBF column width */
    unsigned char decimals; /* DBF column decimals */
} FieldLayoutEntry;

/* Byte 0 the field count, then the entries from offset 1. Only the first
 * `count` entries are read, so a caller may pass a shorter buffer; 28 is the
 * most a data file header can describe. */
typedef struct FieldLayout {
    unsigned char count;
    FieldLayoutEntry entries[28];
} FieldLayout;
#pragma pack(pop)

/* Decodes the 8-byte terminal number into *value. The buffer is left as it
 * is. Returns 0; a null pointer gives -304. */
DIRIR_FN(FQVBasicConvToDouble)(unsigned char* number, double* value) DIRIR_NOEXCEPT;
/* Encodes value as an 8-byte terminal number. NaN, zero and magnitudes below
 * 256^-65 give eight zero bytes; magnitudes of 256^63 or more (infinities
 * included) give the largest magnitude with the value's sign. Returns 0; a
 * null pointer gives -304. */
DIRIR_FN(FQVBasicConvFromDouble)(double value, unsigned char* number) DIRIR_NOEXCEPT;

/* Data file to comma-separated ASCII, one record per line. */
DIRIR_FN(FQVBasicConvToAsc)(const char* dataFileName, const char* asciiFileName,
                            int32_t terminator) DIRIR_NOEXCEPT;
/* Comma-separated ASCII to a data file of the layout's fields (1..10). */
DIRIR_FN(FQVBasicConvFromAsc)(const char* asciiFileName, const char* dataFileName,
                              const FieldLayout* fields) DIRIR_NOEXCEPT;
/* Data file to a dBase III table; columns may be null (default columns). */
DIRIR_FN(FQVBasicConvToDBF)(const char* dataFileName, const char* dbfFileName,
                            const FieldLayout* columns) DIRIR_NOEXCEPT;
/* dBase III table to a data file; fields may be null (fields from the columns). */
DIRIR_FN(FQVBasicConvFromDBF)(const char* dbfFileName, const char* dataFileName,
                              const FieldLayout* fields) DIRIR_NOEXCEPT;
/* Data file to fixed-width text, one record per line. */
DIRIR_FN(FQVBasicConvToText)(const char* dataFileName, const char* textFileName,
                             int32_t terminator) DIRIR_NOEXCEPT;
/* Fixed-width text to a data file of text fields (1..10, all type 4). */
DIRIR_FN(FQVBasicConvFromText)(const char* textFileName, const char* dataFileName,
                               const FieldLayout* fields) DIRIR_NOEXCEPT;

/* ======================================================================
 * Extensions: device binding and the progress-dialog handler
 * ====================================================================== */

/* (extension declarations) */

#ifdef __cplusplus
}
#endif

#endif /* DIRIR32_H */
