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

/* A terminal keeps numbered data files and one program (file number 0). The
 * blocking forms run the whole transfer inside the call and show a progress
 * dialog whose abort button stops it; the started forms send the opening
 * command and return, and the transfer then moves one block per 50 ms tick;
 * follow it with QVnetmTransferStatus and stop it with an abort.
 * Codes of the message API and of QVnetmWaitCom pass through unchanged;
 * a port index outside 0..383 gives -2 before anything is touched. */
enum NetmTransferResult {
    NETM_TRANSFER_FILE = -201,     /* PC file cannot be opened, created or read */
    NETM_TRANSFER_ARGUMENT = -202, /* null record; display text too long for the
                                      131-character opening command, or holding a
                                      double quote or a control character */
    NETM_TRANSFER_NO_TICK = -203,  /* no free tick slot, or the 50 ms beat cannot start */
    NETM_TRANSFER_WRITE = -204,    /* a block not completely written, or the file not closed */
    NETM_TRANSFER_PROTOCOL = -205, /* nothing after the allowed polls, a message too long or
                                      too short, another terminal's address, a bad marker */
    NETM_TRANSFER_ABORTED = -206,  /* abort operation or the dialog's abort button */
    NETM_TRANSFER_BUSY = -208      /* start: a started transfer runs; abort: none runs */
};

/* Transfer kinds (word 1 of NetmTransferInfo). */
enum NetmTransferKind {
    NETM_TRANSFER_PROG_TO_TERMINAL = 0,
    NETM_TRANSFER_PROG_FROM_TERMINAL = 1,
    NETM_TRANSFER_FILE_TO_TERMINAL = 2,
    NETM_TRANSFER_FILE_FROM_TERMINAL = 3
};

#pragma pack(push, 4)
/* Filled by QVnetmTransferStatus; reports on started transfers only. */
typedef struct NetmTransferInfo {
    int32_t active;      /* 1 while a started transfer runs */
    int32_t kind;        /* NetmTransferKind */
    int32_t terminal;
    int32_t result;      /* 0 while running; the outcome once active is 0 */
    int32_t totalBlocks; /* set by started transmissions; receptions leave it */
    int32_t blocksDone;  /* data blocks sent or received */
    int32_t blocksDone2; /* the same value */
    int32_t blocksDone3; /* the same value */
} NetmTransferInfo;
#pragma pack(pop)

/* Blocking forms: window is the caller's window (disabled meanwhile) or null;
 * fileName a zero-terminated path; fileNumber 0 names the program. */
DIRIR_FN(QVnetmTxProg)(void* window, int32_t port, int32_t terminal,
                       const char* fileName) DIRIR_NOEXCEPT;
DIRIR_FN(QVnetmTxFile)(void* window, int32_t port, int32_t terminal, const char* fileName,
                       uint32_t fileNumber) DIRIR_NOEXCEPT;
DIRIR_FN(QVnetmRxProg)(void* window, int32_t port, int32_t terminal,
                       const char* fileName) DIRIR_NOEXCEPT;
DIRIR_FN(QVnetmRxFile)(void* window, int32_t port, int32_t terminal, const char* fileName,
                       uint32_t fileNumber) DIRIR_NOEXCEPT;

/* Started forms: 0 once the opening command is acknowledged and the transfer
 * runs; display is shown on the terminal (null or empty: nothing shown). */
DIRIR_FN(QVnetmTxProgStart)(int32_t port, int32_t terminal, const char* fileName,
                            const char* display) DIRIR_NOEXCEPT;
DIRIR_FN(QVnetmTxFileStart)(int32_t port, int32_t terminal, const char* fileName,
                            uint32_t fileNumber, const char* display) DIRIR_NOEXCEPT;
DIRIR_FN(QVnetmRxProgStart)(int32_t port, int32_t terminal, const char* fileName,
                            const char* display) DIRIR_NOEXCEPT;
DIRIR_FN(QVnetmRxFileStart)(int32_t port, int32_t terminal, const char* fileName,
                            uint32_t fileNumber, const char* display) DIRIR_NOEXCEPT;

/* The four aborts are one operation: stop whatever started transfer runs on
 * the port (it ends at its next step with -206); -208 when none runs. */
DIRIR_FN(QVnetmTxProgAbort)(int32_t port) DIRIR_NOEXCEPT;
DIRIR_FN(QVnetmTxFileAbort)(int32_t port) DIRIR_NOEXCEPT;
DIRIR_FN(QVnetmRxProgAbort)(int32_t port) DIRIR_NOEXCEPT;
DIRIR_FN(QVnetmRxFileAbort)(int32_t port) DIRIR_NOEXCEPT;

/* 0; -2 for a bad port index, -202 for a null record. Never waits. */
DIRIR_FN(QVnetmTransferStatus)(int32_t port, NetmTransferInfo* info) DIRIR_NOEXCEPT;

/* ======================================================================
 * Radio network client: RFnet...
 * ====================================================================== */

/* (radio declarations) */

/* ======================================================================
 * XMODEM: XModem...
 * ====================================================================== */

/* One file per transfer with the checksum XMODEM protocol (128-byte blocks,
 * 8-bit sum; the CRC request 'C' is never sent and is ignored when
 * received). Each port index 0..127 has a receiver and a sender; the host
 * opens the port with the Com... calls first, starts a transfer, and polls
 * its status until it is no longer 1. The line work runs on the library's
 * 50 ms tick; the calls return at once. A port index outside 0..127 gives
 * -2 before anything is touched. Only one transfer runs on a port at a time. */

enum XModemResult {
    XMODEM_OK = 0,
    XMODEM_ERR_PORT = -2,          /* port index outside 0..127 */
    XMODEM_ERR_ARGUMENT = -17,     /* a null progress record */
    XMODEM_ERR_BUSY = -400,        /* start: a transfer already runs on this port */
    XMODEM_ERR_NOT_RUNNING = -401, /* abort: no transfer of that direction runs */
    XMODEM_ERR_NO_TIMER = -402,    /* start: no free tick slot, or the 50 ms beat cannot start */
    XMODEM_ERR_NO_START = -403,    /* sender: no NAK within the start wait */
    XMODEM_ERR_NO_ANSWER = -404,   /* sender: a block unanswered at its 11th try */
    XMODEM_ERR_REJECTED = -405,    /* sender: a block refused (NAK) at its 11th try */
    XMODEM_ERR_FILE = -406,        /* the file cannot be opened (or, sending, read) */
    XMODEM_ERR_ABORTED = -407,     /* the caller aborted */
    XMODEM_ERR_CANCELLED = -408,   /* the peer cancelled: two CAN bytes in a row */
    XMODEM_ERR_BAD_BLOCKS = -409,  /* receiver: bad or timed-out blocks over the error limit */
    XMODEM_ERR_NO_HEADER = -410,   /* receiver: header errors or start timeouts over the
                                      limit, or no header within the block wait */
    XMODEM_ERR_WRITE = -411,       /* receiver: an accepted block could not be written */
    XMODEM_ERR_TYPE = -412         /* config: a parameter type of the other direction or none */
};

/* Parameter types: XModemTxConfig takes 1..3, XModemRxConfig 4..8.
 * Times are milliseconds; 65535 never expires, 0 or less expires at once. */
enum XModemParam {
    XMODEM_TX_START_WAIT = 1,          /* default 60000: for the receiver's first NAK */
    XMODEM_TX_ACK_WAIT = 2,            /* default 1000: for the answer to a block */
    XMODEM_TX_EOT_ACK_WAIT = 3,        /* default 1000: for the answer to EOT */
    XMODEM_RX_START_NAK_INTERVAL = 4,  /* default 10000: between NAKs before the first block */
    XMODEM_RX_BLOCK_WAIT = 5,          /* default 10000: for the next header */
    XMODEM_RX_QUIET_TIME = 6,          /* default 500: silence needed after a header error */
    XMODEM_RX_BLOCK_TIME = 7,          /* default 10000: for a block's 131 bytes after SOH */
    XMODEM_RX_ERROR_LIMIT = 8          /* default 10: errors allowed since the last good block */
};

#pragma pack(push, 4)
/* Filled by XModemRxStatus and XModemTxStatus. status: 1 running, 0
 * completed, negative: the code that ended the transfer (kept until the next
 * start). The receiver fills blocksReceived, the sender blocksTotal and
 * blocksSent; the other fields are 0. */
typedef struct XModemProgress {
    int32_t status;
    int32_t blocksTotal;
    int32_t blocksSent;
    int32_t blocksReceived;
} XModemProgress;
#pragma pack(pop)

/* Receiver: the file is created (or truncated); it always ends up a multiple
 * of 128 bytes long, the sender's fill bytes included. */
DIRIR_FN(XModemRxConfig)(int32_t port, int32_t type, int32_t value) DIRIR_NOEXCEPT;
DIRIR_FN(XModemRxFileStart)(int32_t port, const char* fileName) DIRIR_NOEXCEPT;
DIRIR_FN(XModemRxAbort)(int32_t port) DIRIR_NOEXCEPT;
DIRIR_FN(XModemRxStatus)(int32_t port, XModemProgress* progress) DIRIR_NOEXCEPT;

/* Sender: the last block is filled with 0x1A. */
DIRIR_FN(XModemTxConfig)(int32_t port, int32_t type, int32_t value) DIRIR_NOEXCEPT;
DIRIR_FN(XModemTxFileStart)(int32_t port, const char* fileName) DIRIR_NOEXCEPT;
DIRIR_FN(XModemTxAbort)(int32_t port) DIRIR_NOEXCEPT;
DIRIR_FN(XModemTxStatus)(int32_t port, XModemProgress* progress) DIRIR_NOEXCEPT;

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

/* Progress dialogs of the blocking transfers (POSIX build). Each blocking
 * transfer has a dialog made from template 101 (reception) or 102
 * (transmission); without a handler nothing is shown and the transfer runs.
 * An installed handler is called on the transfer's thread: when a dialog is
 * created, for every text a control shows (control 0 is the caption, in
 * Windows-1252; numbers are unsigned decimals), once per block to handle
 * pending input (its result can press the abort button or Esc, both stop the
 * transfer), and when the dialog is destroyed. */
enum QVnetmDialogEventKind {
    QVNETM_DIALOG_CREATED = 1,
    QVNETM_DIALOG_TEXT = 2,
    QVNETM_DIALOG_SHOWN = 3,
    QVNETM_DIALOG_INPUT = 4,
    QVNETM_DIALOG_DESTROYED = 5
};
/* What a handler answers to QVNETM_DIALOG_INPUT. */
enum QVnetmDialogInput {
    QVNETM_DIALOG_NO_INPUT = 0,
    QVNETM_DIALOG_PRESS_ABORT = 1,
    QVNETM_DIALOG_PRESS_ESC = 2
};
/* Control ids of the two templates. */
enum QVnetmDialogControl {
    QVNETM_DIALOG_CAPTION = 0,
    QVNETM_DIALOG_ABORT = 2,
    QVNETM_DIALOG_RX_TERMINAL = 1000,
    QVNETM_DIALOG_RX_BLOCKS = 1001,
    QVNETM_DIALOG_TX_BLOCKS = 1002,
    QVNETM_DIALOG_TX_TERMINAL = 1003,
    QVNETM_DIALOG_TX_TOTAL = 1004
};
typedef struct QVnetmDialogEvent {
    int32_t kind;        /* QVnetmDialogEventKind */
    const void* dialog;  /* the same from CREATED to DESTROYED */
    int32_t templateId;  /* 101 reception, 102 transmission */
    int32_t port;
    int32_t control;     /* TEXT: control id, QVNETM_DIALOG_CAPTION for the caption */
    const char* text;    /* TEXT: what the control shows now */
} QVnetmDialogEvent;
typedef int32_t(DIRIR_API* QVnetmDialogHandler)(void* context, const QVnetmDialogEvent* event);

/* Installs handler (null removes it) with the context it is given; 0. */
DIRIR_FN(QVnetmSetDialogHandler)(QVnetmDialogHandler handler, void* context) DIRIR_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* DIRIR32_H */
