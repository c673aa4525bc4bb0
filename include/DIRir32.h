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

/* Ports 0..383: port index 0 is COM1. A port is a serial device, or a TCP
 * connection once ComSetAddress has bound it. No call waits for data: read
 * what ComGetnRx says has arrived; a caller that wants to wait polls.
 * Lengths count modulo 65536; a character sends its low 8 bits.
 *
 * Threads: any call may run beside a ComClose of its port; it completes on
 * the open port or returns -11, and the close releases nothing a call in
 * progress still uses. Open, close and the two bindings of one index run one
 * at a time. Reads of one port from two threads share its bytes between them. */

#define COM_PORT_COUNT 384

/* Result codes of the port layer. */
enum ComResult {
    COM_OK = 0,
    COM_ERR_DEVICE = -2,       /* bad port index; device cannot be opened or set; status query,
                                  error query or purge failed (a hung-up or unplugged device) */
    COM_ERR_QUEUE_SIZE = -8,   /* ComOpen: a queue size outside 16..65500 */
    COM_ERR_PORT_OPEN = -10,   /* ComOpen, ComSetAddress, ComSetDevice on an open port */
    COM_ERR_NOT_OPEN = -11,    /* the port is not open */
    COM_ERR_NO_MEMORY = -12,   /* TCP open: no peek buffer */
    COM_ERR_NO_DATA = -14,     /* fewer bytes received than asked for */
    COM_ERR_STATE = -15,       /* a line state other than 0 or 1 */
    COM_ERR_ARGUMENT = -17,    /* an argument that does not apply (also a null pointer) */
    COM_ERR_READ = -18,        /* a read failed or delivered no byte */
    COM_ERR_CLOSE = -19,       /* closing the serial device failed (the port is closed) */
    COM_ERR_WRITE = -20,       /* a write failed or wrote nothing; TCP: cannot take data now */
    COM_ERR_LINE_CONTROL = -21, /* DTR, RTS or break could not be changed */
    COM_ERR_NO_SOCKET = -22,   /* TCP open: no socket */
    COM_ERR_HOST = -23,        /* TCP open: host name not resolved */
    COM_ERR_SOCKET = -24       /* a socket call failed; ComGetErrors gives its errno. The counts
                                  and purges keep giving it until the port is closed */
};

/* Line-error flags of ComGetErrors on a serial port (they collect until
 * ComClearErrors). On a TCP port ComGetErrors returns the errno of the last
 * failed socket call instead (on Windows its WSAGetLastError code). */
#define COM_LINE_RXOVER 0x0001  /* receive queue overflow */
#define COM_LINE_OVERRUN 0x0002 /* character lost in the hardware */
#define COM_LINE_PARITY 0x0004
#define COM_LINE_FRAME 0x0008
#define COM_LINE_BREAK 0x0010

/* ComGetConfig items: what the last ComOpen / ComConfig stored. */
#define COM_CFG_OPEN 1 /* 1 open, 0 closed; the only item of a closed port */
#define COM_CFG_RATE 2
#define COM_CFG_DATA_BITS 3
#define COM_CFG_STOP_BITS 4
#define COM_CFG_PARITY 5
#define COM_CFG_TX_FLOW 6
#define COM_CFG_RX_FLOW 7
#define COM_CFG_RX_QUEUE 8 /* receive queue (ComOpen's last argument) */
#define COM_CFG_TX_QUEUE 9 /* transmit queue */

/* Parity codes and flow control of ComOpen / ComConfig. */
#define COM_PARITY_NONE 0
#define COM_PARITY_ODD 1
#define COM_PARITY_EVEN 2
#define COM_PARITY_MARK 3
#define COM_PARITY_SPACE 4
#define COM_FLOW_NONE 0
#define COM_FLOW_HARDWARE 1 /* transmit: send while CTS is on; receive: RTS handshake */
#define COM_FLOW_XONXOFF 2

/* ComSetAddress address kind. */
#define COM_ADDRESS_TCP 10

/* Opens a port: the serial device, or the TCP connection of a bound port
 * (the line arguments and the queue-size range test then do not apply).
 * DTR stays off until ComSetDTR; with receive flow control 0 or 2, RTS stays
 * off until ComSetRTS. */
DIRIR_FN(ComOpen)(int32_t port, int32_t rate, int32_t dataBits, int32_t stopBits,
                  int32_t parity, int32_t txFlow, int32_t rxFlow, int32_t txQueueSize,
                  int32_t rxQueueSize) DIRIR_NOEXCEPT;
/* Changes the line settings of an open serial port (-17 on a TCP port). */
DIRIR_FN(ComConfig)(int32_t port, int32_t rate, int32_t dataBits, int32_t stopBits,
                    int32_t parity, int32_t txFlow, int32_t rxFlow) DIRIR_NOEXCEPT;
DIRIR_FN(ComClose)(int32_t port) DIRIR_NOEXCEPT;
/* One of the COM_CFG_ items; -17 for any item on a TCP-bound port. */
DIRIR_FN(ComGetConfig)(int32_t port, int32_t item) DIRIR_NOEXCEPT;

/* Counters: bytes received and waiting, bytes waiting to be sent, and the
 * free room of the two queues (sizes as given to ComOpen). */
DIRIR_FN(ComGetnRx)(int32_t port) DIRIR_NOEXCEPT;
DIRIR_FN(ComGetnTx)(int32_t port) DIRIR_NOEXCEPT;
DIRIR_FN(ComGetfRx)(int32_t port) DIRIR_NOEXCEPT;
DIRIR_FN(ComGetfTx)(int32_t port) DIRIR_NOEXCEPT;
DIRIR_FN(ComGetErrors)(int32_t port) DIRIR_NOEXCEPT;
DIRIR_FN(ComClearErrors)(int32_t port) DIRIR_NOEXCEPT;

/* Purges: drop what has arrived, what waits to be sent, or both. A device
 * that refuses (hung up) gives -2, a failed connection -24. */
DIRIR_FN(ComClearRxBuffer)(int32_t port) DIRIR_NOEXCEPT;
DIRIR_FN(ComClearTxBuffer)(int32_t port) DIRIR_NOEXCEPT;
DIRIR_FN(ComClearTxRx)(int32_t port) DIRIR_NOEXCEPT;

/* Reads: the next byte 0..255, or exactly length bytes (-14 and nothing
 * consumed when fewer have arrived). Writes return when the system has
 * taken every byte. A null buffer gives -17. */
DIRIR_FN(ComRxChar)(int32_t port) DIRIR_NOEXCEPT;
DIRIR_FN(ComRxData)(int32_t port, uint8_t* buffer, int32_t length) DIRIR_NOEXCEPT;
DIRIR_FN(ComTxChar)(int32_t port, int32_t character) DIRIR_NOEXCEPT;
DIRIR_FN(ComTxData)(int32_t port, const uint8_t* buffer, int32_t length) DIRIR_NOEXCEPT;

/* Modem lines: 1 on, 0 off (always 0 on a TCP port or a device without them). */
DIRIR_FN(ComGetCTS)(int32_t port) DIRIR_NOEXCEPT;
DIRIR_FN(ComGetDSR)(int32_t port) DIRIR_NOEXCEPT;
DIRIR_FN(ComGetRI)(int32_t port) DIRIR_NOEXCEPT;
DIRIR_FN(ComGetDCD)(int32_t port) DIRIR_NOEXCEPT;
/* State 1 raises, 0 lowers (-15 for any other state). */
DIRIR_FN(ComSetDTR)(int32_t port, int32_t state) DIRIR_NOEXCEPT;
DIRIR_FN(ComSetRTS)(int32_t port, int32_t state) DIRIR_NOEXCEPT;
DIRIR_FN(ComSetBREAK)(int32_t port, int32_t state) DIRIR_NOEXCEPT;

/* Binds a closed port to a TCP peer (address kind COM_ADDRESS_TCP, a dotted
 * IPv4 address or a host name of at most 100 characters, TCP port 0..65535).
 * An empty address makes it a serial port again. The binding survives
 * ComClose. A null address gives -17. */
DIRIR_FN(ComSetAddress)(int32_t port, int32_t addressKind, const char* address,
                        int32_t tcpPort) DIRIR_NOEXCEPT;

/* ======================================================================
 * Network master: QVnetm...
 * ====================================================================== */

/* A master runs one shared line with terminals 1..32 on a port (0..383);
 * a worker thread sends the queued messages, polls by weight and stores the
 * answers. Window arguments are the host's window handle, or null.
 *
 * Threads: any call may run beside QVnetmClose; it ends on the master or
 * gives -105, and the master's record and buffers live until the last call
 * using them and the worker have let go (a worker that outlives the 5 s
 * close limit frees them when it ends). QVnetmOpen and QVnetmClose of one
 * port index run one at a time. */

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
    NETM_LINE_FAILED = -119,       /* the master's port failed (write or status error, hang-up,
                                      reset): a dead line, not a silent terminal */
    NETM_NO_ACK = -120,            /* message or attention not acknowledged */
    NETM_BAD_ITEM = -121,          /* configuration or statistics item unknown */
    NETM_THREAD = -122,            /* the worker thread could not be started or set up */
    NETM_WAIT_TIMEOUT = -123,      /* the transaction did not end in time */
    NETM_BAD_TIME_LIMIT = -124     /* QVnetmWaitRx: a time limit below -1 */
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

/* A terminal keeps numbered data files and one program (file number 0). The
 * blocking forms run the whole transfer inside the call and show a progress
 * dialog whose abort button stops it; the started forms send the opening
 * command and return, and the transfer then moves one block per 50 ms tick;
 * follow it with QVnetmTransferStatus and stop it with an abort.
 * Codes of the message API and of QVnetmWaitCom pass through unchanged;
 * a port index outside 0..383 gives -2 before anything is touched. */
enum NetmTransferResult {
    NETM_TRANSFER_FILE = -201,     /* PC file cannot be opened, created or read; a
                                      name longer than DIRIR_MAX_FILE_NAME */
    NETM_TRANSFER_ARGUMENT = -202, /* null record; display text too long for the
                                      131-character opening command, or holding a
                                      double quote or a control character */
    NETM_TRANSFER_NO_TICK = -203,  /* no free tick slot, or the 50 ms beat cannot start */
    NETM_TRANSFER_WRITE = -204,    /* a block not completely written, or the received
                                      file not closed or put in place */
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

/* A radio link runs on one port (0..383): a worker thread talks to the base
 * station in acknowledged frames. Any call may run beside RFnetClose: it
 * ends on the link or gives -504, and nothing is freed while a call or the
 * worker still uses it. Commands are queued; the reply to the
 * command queued last is waited for with RFnetWaitResult and read with
 * RFnetGetResult into the record of its kind. Unsolicited texts (messages
 * and events from the radio terminals) wait in the receive buffer until
 * RFnetRxMsg takes them. */

/* Result codes of the radio network client. */
enum RFnetResultCode {
    RFNET_NO_REPLY = -1,           /* no reply in time, or an unrecognised one ("ERR") */
    RFNET_BAD_TEXT = -4,           /* a received text is malformed or of no known kind */
    RFNET_ERR_PORT = -500,         /* port index outside 0..383 */
    RFNET_ERR_LIMIT = -501,        /* transmission limit outside 0..10 */
    RFNET_ERR_IN_USE = -502,       /* a radio link or a network master is open on the port */
    RFNET_ERR_NO_MEMORY = -503,    /* the record or one of its buffers could not be allocated */
    RFNET_ERR_NOT_OPEN = -504,     /* no radio link open on the port */
    RFNET_ERR_NUMBER = -505,       /* terminal outside 0..63, repeater outside 0..31 */
    RFNET_ERR_KEY = -506,          /* configuration key outside 1..17, radio other than 0 and 1 */
    RFNET_ERR_TOO_LONG = -507,     /* an encoded message would not fit the 552-byte text */
    RFNET_ERR_TX_FULL = -508,      /* the send buffer lacks room for the text and its length */
    RFNET_ERR_RX_EMPTY = -509,     /* no message in the receive buffer */
    RFNET_ERR_NULL = -510,         /* a null pointer where data or a record is needed */
    RFNET_ERR_LINE = -511,         /* command status: the link's port failed (write or status
                                      error, hang-up, reset): a dead line, not a silent station */
    RFNET_ERR_WORKER = -517,       /* the worker thread could not be started or given its priority */
    RFNET_ERR_NO_BASE = -518,      /* the base station did not answer the plain-text dialogue */
    RFNET_ERR_TIME_LIMIT = -519    /* RFnetWaitRx: a time limit below -1 */
};

/* Reply kinds, as returned by RFnetWaitResult, RFnetGetResult and RFnetRxMsg. */
enum RFnetReplyKind {
    RFNET_KIND_RV = 1,   /* version: char[510] */
    RFNET_KIND_TM = 2,   /* message accepted: RFnetTxReplyRec */
    RFNET_KIND_TP = 3,   /* ping accepted: RFnetTxReplyRec */
    RFNET_KIND_CP = 4,   /* configuration set: nothing to read */
    RFNET_KIND_VP = 5,   /* configuration: RFnetConfigRec */
    RFNET_KIND_RTS = 6,  /* terminal information: RFnetTermInfoRec */
    RFNET_KIND_ITS = 7,  /* terminal information cleared */
    RFNET_KIND_RRS = 8,  /* repeater information: RFnetRepInfoRec */
    RFNET_KIND_IRS = 9,  /* repeater information cleared */
    RFNET_KIND_CR = 10,  /* radio setting set */
    RFNET_KIND_VR = 11,  /* radio settings: RFnetRadioConfigRec */
    RFNET_KIND_RM = 12,  /* unsolicited: a message from a terminal */
    RFNET_KIND_MT = 13,  /* unsolicited: a message reached its terminal */
    RFNET_KIND_ETM = 14, /* unsolicited: a message could not be delivered */
    RFNET_KIND_PR = 15,  /* unsolicited: a ping was answered */
    RFNET_KIND_ETP = 16, /* unsolicited: a ping was not answered */
    RFNET_KIND_EV = 17   /* unsolicited: an event */
};

/* Configuration keys of RFnetSetConfig. */
enum RFnetConfigKey {
    RFNET_KEY_NETID = 1,
    RFNET_KEY_TXRETRIES = 2,
    RFNET_KEY_TIMEOUTACK = 3,
    RFNET_KEY_TIMEOUTPONG = 4,
    RFNET_KEY_RADIO0 = 5,
    RFNET_KEY_RADIO1 = 6,
    RFNET_KEY_HOSTMODE = 7,
    RFNET_KEY_HOSTECHO = 8,
    RFNET_KEY_HOSTPROT = 9,
    RFNET_KEY_HOSTRATE = 10,
    RFNET_KEY_HOSTTIMEOUT = 11,
    RFNET_KEY_HOSTRETRIES = 12,
    RFNET_KEY_NETRETRIES = 13,
    RFNET_KEY_NETTIMEOUT = 14,
    RFNET_KEY_NETRATE = 15,
    RFNET_KEY_REPEAT = 16,    /* written in base 2 */
    RFNET_KEY_DEBUGFLAGS = 17 /* written in base 2 */
};

#define RFNET_VERSION_SIZE 510 /* bytes of the version text, its NUL included */
#define RFNET_MSG_DATA_SIZE 131

/* Result of "VP". The first four come from the link, the rest from the
 * reply; a key the reply lacks leaves its field as the caller passed it. */
typedef struct RFnetConfigRec {
    int32_t spare; /* not written */
    int32_t rate;
    int32_t rxSize;
    int32_t txSize;
    int32_t NetId;
    int32_t TxRetries;
    int32_t TimeoutAck;
    int32_t TimeoutPong;
    int32_t Radio0;
    int32_t Radio1;
    int32_t HostMode;
    int32_t HostEcho;
    int32_t HostProt;
    int32_t HostRate;
    int32_t HostTimeout;
    int32_t HostRetries;
    int32_t NetRetries;
    int32_t NetTimeout;
    int32_t NetRate;
    int32_t Repeat;
    int32_t DebugFlags;
    int32_t Switches;
} RFnetConfigRec;

/* Result of "RTS". */
typedef struct RFnetTermInfoRec {
    int32_t number;
    int32_t value1, value2, value3, value4, value5, value6;
    int32_t bits; /* 0 for terminal 0 */
    int32_t value7, value8, value9, value10;
} RFnetTermInfoRec;

/* Result of "RRS". */
typedef struct RFnetRepInfoRec {
    int32_t number;
    int32_t value1, value2, value3, value4, value5, value6, value7;
    int32_t last;
} RFnetRepInfoRec;

/* Result of "VR". */
typedef struct RFnetRadioConfigRec {
    int32_t radio;
    int32_t param1, param2, param3, param4, param5, param6, param7, param8;
} RFnetRadioConfigRec;

/* Result of "TM" and "TP". */
typedef struct RFnetTxReplyRec {
    int32_t terminal;
    uint8_t ref;
} RFnetTxReplyRec;

/* A text taken by RFnetRxMsg; fields its kind does not mention are left
 * as the caller passed them. */
typedef struct RFnetRxMsgRec {
    int32_t kind;     /* 12..17, or -4 */
    int32_t terminal; /* first number; for "EV" the second */
    int32_t info;     /* second number of "RM", "MT", "ETM", "PR", "ETP" */
    int32_t event;    /* first number of "EV" */
    int32_t extra;    /* third number of "PR", "ETP" */
    int32_t count;    /* data bytes of "RM" */
    uint8_t data[RFNET_MSG_DATA_SIZE]; /* decoded "RM" message, then a NUL */
} RFnetRxMsgRec;

/* Opening and closing. The rate and the two buffer sizes count as unsigned
 * 16-bit values; the transmission limit is 0..10 (a frame goes out at most
 * max(1, limit) times). 0, or a code (port-layer codes from ComOpen pass
 * through). */
DIRIR_FN(RFnetOpen)(int32_t port, int32_t rate, int32_t txSize, int32_t rxSize,
                    int32_t txLimit) DIRIR_NOEXCEPT;
DIRIR_FN(RFnetClose)(int32_t port) DIRIR_NOEXCEPT;
/* Queues "RV"; the text is read with RFnetGetResult. */
DIRIR_FN(RFnetGetBaseVersion)(int32_t port) DIRIR_NOEXCEPT;
/* Waits (about 4 s, at most 10 s) for the reply to the command queued last:
 * its kind 1..11, -1, or -511 when the link's port has failed. */
DIRIR_FN(RFnetWaitResult)(int32_t port) DIRIR_NOEXCEPT;

/* Messages and pings to a terminal; length counts its low 16 bits. */
DIRIR_FN(RFnetTxMsg)(int32_t port, int32_t terminal, const void* data,
                     int32_t length) DIRIR_NOEXCEPT;
DIRIR_FN(RFnetTxPing)(int32_t port, int32_t terminal, const void* data,
                      int32_t length) DIRIR_NOEXCEPT;
/* Takes the oldest received text: its kind 12..17, -4, or -509. */
DIRIR_FN(RFnetRxMsg)(int32_t port, RFnetRxMsgRec* message) DIRIR_NOEXCEPT;
/* Length of the oldest received text (raw), or -509. */
DIRIR_FN(RFnetRxMsgBytes)(int32_t port) DIRIR_NOEXCEPT;
DIRIR_FN(RFnetTxBufCount)(int32_t port) DIRIR_NOEXCEPT;
DIRIR_FN(RFnetRxBufCount)(int32_t port) DIRIR_NOEXCEPT;
DIRIR_FN(RFnetTxBufBytes)(int32_t port) DIRIR_NOEXCEPT;
DIRIR_FN(RFnetRxBufBytes)(int32_t port) DIRIR_NOEXCEPT;
DIRIR_FN(RFnetTxBufFree)(int32_t port) DIRIR_NOEXCEPT;
DIRIR_FN(RFnetRxBufFree)(int32_t port) DIRIR_NOEXCEPT;
DIRIR_FN(RFnetTxBufClear)(int32_t port) DIRIR_NOEXCEPT;
DIRIR_FN(RFnetRxBufClear)(int32_t port) DIRIR_NOEXCEPT;
/* Terminal 0..63 / repeater 0..31 information, and clearing it. */
DIRIR_FN(RFnetTermInfo)(int32_t port, int32_t terminal) DIRIR_NOEXCEPT;
DIRIR_FN(RFnetTermInfoClear)(int32_t port, int32_t terminal) DIRIR_NOEXCEPT;
DIRIR_FN(RFnetRepInfo)(int32_t port, int32_t repeater) DIRIR_NOEXCEPT;
DIRIR_FN(RFnetRepInfoClear)(int32_t port, int32_t repeater) DIRIR_NOEXCEPT;

/* Configuration of the base station and its two radios. */
DIRIR_FN(RFnetSetConfig)(int32_t port, int32_t key, int32_t value) DIRIR_NOEXCEPT;
DIRIR_FN(RFnetGetConfig)(int32_t port) DIRIR_NOEXCEPT;
DIRIR_FN(RFnetGetRadioConfig)(int32_t port, int32_t radio) DIRIR_NOEXCEPT;
DIRIR_FN(RFnetSetRadioConfig)(int32_t port, int32_t radio, int32_t parameter,
                              int32_t value) DIRIR_NOEXCEPT;
/* Parses the reply to the command queued last into the record of its kind
 * (see RFnetReplyKind); the kind, or -1 while pending, after a time-out or
 * an unrecognised reply, or for a null record. */
DIRIR_FN(RFnetGetResult)(int32_t port, void* record) DIRIR_NOEXCEPT;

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
    XMODEM_ERR_FILE = -406,        /* the file cannot be opened (or, sending, read);
                                      a name longer than DIRIR_MAX_FILE_NAME */
    XMODEM_ERR_ABORTED = -407,     /* the caller aborted */
    XMODEM_ERR_CANCELLED = -408,   /* the peer cancelled: two CAN bytes in a row */
    XMODEM_ERR_BAD_BLOCKS = -409,  /* receiver: bad or timed-out blocks over the error limit */
    XMODEM_ERR_NO_HEADER = -410,   /* receiver: header errors or start timeouts over the
                                      limit, or no header within the block wait */
    XMODEM_ERR_WRITE = -411,       /* receiver: an accepted block could not be written,
                                      or the file not put in place at the EOT */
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

/* File names (transfers, XMODEM, conversions) are read up to this many
 * characters; a longer one gets the family's file code (-201, -406, -300).
 * Receptions and conversions write a temporary file beside the destination
 * and put it in place only when they succeed: one that fails or is aborted
 * leaves an existing file as it was. */
#ifdef _WIN32
#define DIRIR_MAX_FILE_NAME 259
#else
#define DIRIR_MAX_FILE_NAME 4095
#endif

/* Result codes of the conversions (0 is success). */
enum FQVBasicConvResult {
    FQV_CONV_OK = 0,
    /* a file cannot be opened, a read or write is short, a seek or a close
     * fails, the destination cannot be put in place; also a null file name
     * or one longer than DIRIR_MAX_FILE_NAME */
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

/* POSIX build: binds port index n to a device path in place of the default
 * /dev/ttyS<n> (for example /dev/ttyUSB0 or a pty); Windows build: in place
 * of \\.\COM<n+1>. An empty path restores the default. -2 bad index,
 * -10 port open, -17 null path or longer than 255 characters, 0 stored. */
DIRIR_FN(ComSetDevice)(int32_t port, const char* path) DIRIR_NOEXCEPT;

/* Why the port's last ComOpen failed, in the system's terms: its error code
 * (errno on POSIX, GetLastError / WSAGetLastError on Windows), so a host can
 * tell a missing device from a busy or a forbidden one. 0 when the last open
 * succeeded, none was tried, or it failed without a system error (a queue
 * size out of range). When buffer is not null the system's text for the code
 * ("" for 0) is written into it: at most size bytes with the NUL, cut to fit.
 * -2 for a port index outside 0..383. Any thread may call it. */
DIRIR_FN(ComLastOpenError)(int32_t port, char* buffer, int32_t size) DIRIR_NOEXCEPT;

/* (extension declarations) */

/* Progress dialogs of the blocking transfers. Each blocking transfer has a
 * dialog made from template 101 (reception) or 102 (transmission). On
 * Windows it is the real dialog from the DLL's resources, and a handler is
 * told in addition (it does not replace the dialog; both can abort). On
 * POSIX the handler is the only view: without one nothing is shown and the
 * transfer runs.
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

/* ======================================================================
 * Extensions: waiting for received messages, and the clean CSV
 * ====================================================================== */

/* Sleeps until the master's receive buffer holds a message or milliseconds
 * pass (-1: no limit; 0: only a look), without polling: storing an answer
 * and closing the master wake it. Returns 1 when a message is waiting (at
 * once when one already is; it stays in the buffer for QVnetmRxMsg), 0 when
 * the limit passed with none, -2 for a port index outside 0..383, -105 when
 * no master is open on the port or it is closed during the wait (the wait
 * then ends at once), -124 for milliseconds below -1. Any thread may call it
 * and several may wait at once: each is told of the same message, and only
 * one of them can take it. */
DIRIR_FN(QVnetmWaitRx)(int32_t port, int32_t milliseconds) DIRIR_NOEXCEPT;

/* The same for a radio link's receive buffer (the terminals' messages and
 * the base station's events, read with RFnetRxMsg): 1 a text is waiting,
 * 0 the limit passed, -500 a port index outside 0..383, -504 no radio link
 * open on the port or closed during the wait, -519 milliseconds below -1. */
DIRIR_FN(RFnetWaitRx)(int32_t port, int32_t milliseconds) DIRIR_NOEXCEPT;

/* Data file to a clean CSV (RFC 4180) that spreadsheets, Python's csv and
 * GDAL read as it is: UTF-8 (text fields decoded from Windows-1252), a
 * header row of the names' entry names (names null: field_1..field_N; only
 * the names and count of the entries are read), every field separated by a
 * comma, a field holding a comma, a double quote, CR or LF in double quotes
 * (a quote doubled), CR LF after every record, text fields without their
 * trailing blanks and NULs (a NUL inside a text is dropped), integers in
 * decimal, numbers as the shortest decimal that reads back as the same
 * double, and no 0x1A end mark. Written beside the destination and put in
 * place only on success. Returns 0; -300 when a file cannot be opened,
 * read or written (a missing source leaves no destination behind); -301
 * when the source is not a data file; -304 when names' count differs from
 * the file's field count. */
DIRIR_FN(FQVBasicConvToCsv)(const char* dataFileName, const char* csvFileName,
                            const FieldLayout* names) DIRIR_NOEXCEPT;

/* ======================================================================
 * Extension: result texts
 * ====================================================================== */

/* The family a result came from; the port layer's, the network master's and
 * XMODEM's codes -2 and -17 read differently in each, and a family's calls
 * pass the port layer's codes through. DIRIR_FAMILY_ANY words a shared code
 * for every family that has it. */
enum DIRirResultFamily {
    DIRIR_FAMILY_ANY = 0,
    DIRIR_FAMILY_COM = 1,    /* Com... */
    DIRIR_FAMILY_NETM = 2,   /* QVnetm..., transfers included */
    DIRIR_FAMILY_RFNET = 3,  /* RFnet...: -1 no reply, -4 malformed text, kinds */
    DIRIR_FAMILY_XMODEM = 4, /* XModem... results and status words */
    DIRIR_FAMILY_CONV = 5    /* FQVBasicConv... */
};

enum DIRirResultTextResult {
    DIRIR_TEXT_ERR_BUFFER = -600,  /* null buffer or size below 1: nothing written */
    DIRIR_TEXT_ERR_SMALL = -601,   /* the sentence was cut to size - 1 characters */
    DIRIR_TEXT_ERR_FAMILY = -602,  /* family not one of DIRirResultFamily: "" written */
    DIRIR_TEXT_ERR_UNKNOWN = -603  /* not a documented code of the family: a sentence
                                    * saying so is written */
};

/* Writes a short English sentence for a result code of the family into
 * buffer (size bytes, NUL included) and returns its length. 0 and positive
 * results read as success (an RFnet reply kind or XMODEM's "running" by
 * name). */
DIRIR_FN(DIRirResultText)(int32_t family, int32_t code, char* buffer,
                          int32_t size) DIRIR_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* DIRIR32_H */
