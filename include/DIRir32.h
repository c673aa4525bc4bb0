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

/* A master runs one shared line with terminals 1..32 on a port (0..383);
 * a worker thread sends the queued messages, polls by weight and stores the
 * answers. Window arguments are the host's window handle, or null. */

/* Per-terminal statistics: eleven signed 32-bit words, 44 bytes. */
#pragma pack(push, 4)
typedef struct NetmTermInfo {
    int32_t lastResult;     /* 0: last finished transaction, 0 or its code */
    int32_t lastAttempt;    /* 1: code of the last failed attempt */
    int32_t lineErrors;     /* 2: port line-error flags, stored by QVnetmTermInfo */
    int32_t pollValue;      /* 3: last poll value (answer kind 3) */
    int32_t polls;          /* 4: successful polls */
    int32_t transactions;   /* 5: successful status requests, messages, attentions */
    int32_t bytesSent;      /* 6: data bytes sent in successful transactions */
    int32_t dataAnswers;    /* 7: successful status requests and kind-4 poll answers */
    int32_t bytesReceived;  /* 8: data bytes received in those answers */
    int32_t failures;       /* 9: failed transactions */
    int32_t retries;        /* 10: repeated sends */
} NetmTermInfo;
#pragma pack(pop)

/* Result codes of the network master (the port layer's codes pass through). */
enum NetmResult {
    NETM_OK = 0,
    NETM_BAD_PORT = -2,            /* port index outside 0..383 */
    NETM_BAD_PORT_CONFIG = -100,   /* same, from QVnetmGetConfig / QVnetmSetTimeout */
    NETM_BAD_NETWORK_TYPE = -101,  /* network type not 1..3 */
    NETM_BAD_TRY_LIMIT = -102,     /* try limit not 1..10 */
    NETM_ALREADY_OPEN = -103,      /* a master is already open on the port */
    NETM_NO_MEMORY = -104,         /* no memory for the record or a buffer */
    NETM_NOT_OPEN = -105,          /* no master open on the port */
    NETM_NULL_POINTER = -106,      /* a pointer argument the call needs is null */
    NETM_BAD_TERMINAL = -107,      /* terminal not 1..32 (submissions: not 0..32) */
    NETM_TOO_LONG = -108,          /* data over 1014 bytes, command over 254 characters */
    NETM_TX_FULL = -109,           /* not enough free room in the send buffer */
    NETM_RX_EMPTY = -110,          /* receive buffer empty */
    NETM_RX_FULL = -111,           /* the receive buffer could not take an answer */
    NETM_NO_ANSWER = -112,         /* no answer, or an answer that stopped half-way */
    NETM_HEADER_CRC = -113,        /* header CRC of an answer wrong */
    NETM_DATA_CRC = -114,          /* CRC of a poll value or answer data wrong */
    NETM_POLL_RUNNING = -115,      /* polling already running */
    NETM_POLL_STOPPED = -116,      /* polling not running */
    NETM_BAD_POLL_INTERVAL = -117, /* poll interval 0 or 0xFFFF */
    NETM_BAD_WEIGHT = -118,        /* poll weight not 0..10 */
    NETM_NO_ACK = -120,            /* message or attention not acknowledged */
    NETM_BAD_ITEM = -121,          /* configuration or statistics item unknown */
    NETM_THREAD = -122,            /* the worker thread could not be started or set up */
    NETM_WAIT_TIMEOUT = -123       /* the transaction did not end in time */
};

DIRIR_FN(QVnetmOpen)(int32_t port, int32_t rate, int32_t sendBufferSize,
                     int32_t receiveBufferSize, int32_t networkType,
                     int32_t tryLimit) DIRIR_NOEXCEPT;
DIRIR_FN(QVnetmClose)(int32_t port) DIRIR_NOEXCEPT;
DIRIR_FN(QVnetmComStatus)(int32_t port) DIRIR_NOEXCEPT;
DIRIR_FN(QVnetmComError)(int32_t port) DIRIR_NOEXCEPT;

DIRIR_FN(QVnetmTxMsg)(int32_t port, int32_t terminal, const void* data,
                      int32_t length) DIRIR_NOEXCEPT;
DIRIR_FN(QVnetmTxMsgPoll)(int32_t port, int32_t terminal) DIRIR_NOEXCEPT;
DIRIR_FN(QVnetmTxMsgAttention)(int32_t port, int32_t terminal) DIRIR_NOEXCEPT;
DIRIR_FN(QVnetmTxMsgStatus)(int32_t port, int32_t terminal) DIRIR_NOEXCEPT;
DIRIR_FN(QVnetmTxBufCount)(int32_t port) DIRIR_NOEXCEPT;
DIRIR_FN(QVnetmTxBufBytes)(int32_t port) DIRIR_NOEXCEPT;
DIRIR_FN(QVnetmTxBufFree)(int32_t port) DIRIR_NOEXCEPT;
DIRIR_FN(QVnetmTxBufClear)(int32_t port) DIRIR_NOEXCEPT;

/* A received message is m = n + 2 bytes: the terminal's address as two ASCII
 * digits, then its n data bytes. QVnetmRxMsg needs room for m + 1 bytes and
 * writes a zero byte after them. */
DIRIR_FN(QVnetmRxMsgBytes)(int32_t port) DIRIR_NOEXCEPT;
DIRIR_FN(QVnetmRxMsg)(int32_t port, void* buffer) DIRIR_NOEXCEPT;
DIRIR_FN(QVnetmRxBufCount)(int32_t port) DIRIR_NOEXCEPT;
DIRIR_FN(QVnetmRxBufBytes)(int32_t port) DIRIR_NOEXCEPT;
DIRIR_FN(QVnetmRxBufFree)(int32_t port) DIRIR_NOEXCEPT;
DIRIR_FN(QVnetmRxBufClear)(int32_t port) DIRIR_NOEXCEPT;

/* Poll interval and time-outs count worker cycles of about 10 ms. */
DIRIR_FN(QVnetmPollStart)(int32_t port, int32_t interval) DIRIR_NOEXCEPT;
DIRIR_FN(QVnetmPollStop)(int32_t port) DIRIR_NOEXCEPT;
DIRIR_FN(QVnetmPollTerm)(int32_t port, int32_t terminal, int32_t weight) DIRIR_NOEXCEPT;
DIRIR_FN(QVnetmTermInfo)(int32_t port, int32_t terminal, NetmTermInfo* info) DIRIR_NOEXCEPT;
DIRIR_FN(QVnetmTermInfoClear)(int32_t port, int32_t terminal) DIRIR_NOEXCEPT;
DIRIR_FN(QVnetmTermStat)(int32_t port, int32_t terminal, int32_t item) DIRIR_NOEXCEPT;
/* Items: 1 open, 2 rate, 3 receive capacity, 4 send capacity, 5 polling,
 * 6 poll interval, 7 poll weight of the terminal. */
DIRIR_FN(QVnetmGetConfig)(int32_t port, int32_t item, int32_t terminal) DIRIR_NOEXCEPT;
/* which: 1 ack wait, 2 answer gap, 3 poll answer wait. */
DIRIR_FN(QVnetmSetTimeout)(int32_t port, int32_t which, int32_t milliseconds) DIRIR_NOEXCEPT;

/* Blocking operations: send one message and wait (about 5 s at most) until
 * the line has finished with it. The window is disabled meanwhile. */
DIRIR_FN(QVnetmWaitCom)(int32_t port) DIRIR_NOEXCEPT;
DIRIR_FN(QVnetmRemote)(void* window, int32_t port, int32_t terminal, int32_t on) DIRIR_NOEXCEPT;
DIRIR_FN(QVnetmTxClock)(void* window, int32_t port, int32_t terminal) DIRIR_NOEXCEPT;
DIRIR_FN(QVnetmTxCmd)(void* window, int32_t port, int32_t terminal,
                      const char* command) DIRIR_NOEXCEPT;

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

/* (conversion declarations) */

/* ======================================================================
 * Extensions: device binding and the progress-dialog handler
 * ====================================================================== */

/* (extension declarations) */

#ifdef __cplusplus
}
#endif

#endif /* DIRIR32_H */
