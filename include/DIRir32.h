/* SPDX-FileCopyrightText: the DIRir32 contributors */
/* SPDX-License-Identifier: MIT */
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

/**
 * @brief Writes the library's version text.
 *
 * Writes "DIRir32 v2.36" and its NUL, 14 bytes, into buffer.
 * @param buffer room for 14 bytes
 * @return 14, the bytes written with the NUL.
 * @retval -17 buffer is null; nothing written.
 * @par Threads
 * Any thread, at any time.
 */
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

/**
 * @brief Opens a port: its serial device, or the TCP connection it is bound to.
 *
 * A serial port opens its device (on POSIX /dev/ttySn with n the port index,
 * unless ComSetDevice bound another path; on Windows COMn with n = port + 1)
 * exclusively, raw, without time-outs, and applies the line settings. A port bound with ComSetAddress
 * connects to its TCP peer instead; the line arguments and the queue-size range
 * test then do not apply. DTR stays off until ComSetDTR; with receive flow
 * control 0 or 2, RTS stays off until ComSetRTS. Nothing is read or written.
 * @param port port index 0..383 (0 is COM1)
 * @param rate line rate in bit/s, given to the device as it is
 * @param dataBits bits per character
 * @param stopBits 1 for one stop bit, any other value two
 * @param parity COM_PARITY_NONE, _ODD, _EVEN, _MARK or _SPACE (0..4)
 * @param txFlow transmit flow control: COM_FLOW_NONE, COM_FLOW_HARDWARE (send while CTS is on) or
 *      COM_FLOW_XONXOFF
 * @param rxFlow receive flow control: COM_FLOW_NONE, COM_FLOW_HARDWARE (RTS handshake) or
 *      COM_FLOW_XONXOFF
 * @param txQueueSize transmit queue in bytes, 16..65500
 * @param rxQueueSize receive queue in bytes, 16..65500
 * @return 0 when the port is open.
 * @retval -2 port index outside 0..383, or the device cannot be opened (missing, busy, no
 *      permission) or set up; ComLastOpenError tells which
 * @retval -8 a queue size outside 16..65500, or the driver refused the sizes
 * @retval -10 the port is already open (it stays as it was)
 * @retval -12 TCP: no memory for the peek buffer
 * @retval -22 TCP: no socket could be created
 * @retval -23 TCP: the host name cannot be resolved
 * @retval -24 TCP: the connection failed; ComGetErrors gives the system's error
 * @par Threads
 * Any thread; open, close and the two bindings of one port index run one at a
 * time. A failed open leaves the port closed and nothing held: do not call
 * ComClose after it.
 */
DIRIR_FN(ComOpen)(int32_t port, int32_t rate, int32_t dataBits, int32_t stopBits,
                  int32_t parity, int32_t txFlow, int32_t rxFlow, int32_t txQueueSize,
                  int32_t rxQueueSize) DIRIR_NOEXCEPT;
/**
 * @brief Changes the line settings of an open serial port.
 *
 * Rate, character size, stop bits, parity and the two flow controls as ComOpen
 * takes them; the queue sizes stay. The values are stored before the device is
 * written, so after a failure ComGetConfig reports the requested ones.
 * @param port port index 0..383
 * @param rate line rate in bit/s
 * @param dataBits bits per character
 * @param stopBits 1 for one stop bit, any other value two
 * @param parity 0..4 (COM_PARITY_...)
 * @param txFlow transmit flow control (COM_FLOW_...)
 * @param rxFlow receive flow control (COM_FLOW_...)
 * @return 0 when the device took the settings.
 * @retval -2 bad port index, or the device refused the settings
 * @retval -11 the port is not open
 * @retval -17 the port is a TCP port (it has no line settings)
 * @par Threads
 * Any thread; see ComOpen.
 */
DIRIR_FN(ComConfig)(int32_t port, int32_t rate, int32_t dataBits, int32_t stopBits,
                    int32_t parity, int32_t txFlow, int32_t rxFlow) DIRIR_NOEXCEPT;
/**
 * @brief Closes a port and releases its device or connection.
 *
 * Pending reads and writes are abandoned. The binding of ComSetAddress or
 * ComSetDevice survives the close.
 * @param port port index 0..383
 * @return 0 when the port is closed.
 * @retval -2 port index outside 0..383
 * @retval -11 the port is not open
 * @retval -19 closing the serial device failed (the port is closed all the same)
 * @par Threads
 * Any thread. A call in progress on the port on another thread completes on
 * the open port or returns -11; the close frees nothing it still uses.
 */
DIRIR_FN(ComClose)(int32_t port) DIRIR_NOEXCEPT;
/**
 * @brief One of the settings the last ComOpen or ComConfig stored.
 *
 * The values are those stored, not read back from the device.
 * @param port port index 0..383
 * @param item COM_CFG_OPEN (1: 1 open, 0 closed; the only item of a closed port), COM_CFG_RATE,
 *      _DATA_BITS, _STOP_BITS (as passed), _PARITY, _TX_FLOW, _RX_FLOW, COM_CFG_RX_QUEUE (8,
 *      ComOpen's last argument) or COM_CFG_TX_QUEUE (9)
 * @return the item's value.
 * @retval -2 port index outside 0..383
 * @retval -11 an item other than 1 of a closed port
 * @retval -17 an unknown item, or any item of a TCP-bound port
 * @par Threads
 * Any thread.
 */
DIRIR_FN(ComGetConfig)(int32_t port, int32_t item) DIRIR_NOEXCEPT;

/**
 * @brief Bytes received and waiting to be read.
 *
 * Every status query also collects the line-error flags for ComGetErrors. No
 * call of the port layer waits for data: read what this says has arrived; a
 * caller that wants to wait polls.
 * @param port port index 0..383
 * @return the bytes waiting (0 or more).
 * @retval -2 bad port index, or the status query failed (a hung-up or unplugged device)
 * @retval -11 the port is not open
 * @retval -24 TCP: the connection failed; it keeps giving -24 until ComClose
 * @par Threads
 * Any thread; see ComClose.
 */
DIRIR_FN(ComGetnRx)(int32_t port) DIRIR_NOEXCEPT;
/**
 * @brief Bytes written and still waiting to be sent.
 *
 * Every status query also collects the line-error flags for ComGetErrors.
 * @param port port index 0..383
 * @return the bytes waiting to be sent (0 or more).
 * @retval -2 bad port index, or the status query failed (a hung-up or unplugged device)
 * @retval -11 the port is not open
 * @retval -24 TCP: the connection failed; it keeps giving -24 until ComClose
 * @par Threads
 * Any thread; see ComClose.
 */
DIRIR_FN(ComGetnTx)(int32_t port) DIRIR_NOEXCEPT;
/**
 * @brief Free room of the receive queue: its size (as given to ComOpen) minus the bytes waiting.
 *
 * Every status query also collects the line-error flags for ComGetErrors.
 * @param port port index 0..383
 * @return the free bytes (0 or more).
 * @retval -2 bad port index, or the status query failed (a hung-up or unplugged device)
 * @retval -11 the port is not open
 * @retval -24 TCP: the connection failed; it keeps giving -24 until ComClose
 * @par Threads
 * Any thread; see ComClose.
 */
DIRIR_FN(ComGetfRx)(int32_t port) DIRIR_NOEXCEPT;
/**
 * @brief Free room of the transmit queue: its size (as given to ComOpen) minus the bytes waiting to
 *      be sent.
 *
 * Every status query also collects the line-error flags for ComGetErrors.
 * @param port port index 0..383
 * @return the free bytes (0 or more).
 * @retval -2 bad port index, or the status query failed (a hung-up or unplugged device)
 * @retval -11 the port is not open
 * @retval -24 TCP: the connection failed; it keeps giving -24 until ComClose
 * @par Threads
 * Any thread; see ComClose.
 */
DIRIR_FN(ComGetfTx)(int32_t port) DIRIR_NOEXCEPT;
/**
 * @brief The port's line-error flags, or on a TCP port the system's error of its last failed socket
 *      call.
 *
 * Serial: the OR of COM_LINE_RXOVER, COM_LINE_OVERRUN, COM_LINE_PARITY,
 * COM_LINE_FRAME and COM_LINE_BREAK seen since the open or the last
 * ComClearErrors (every status query adds to them; a pty has none). TCP: the
 * errno of the last failed socket call (on Windows its WSAGetLastError code),
 * 0 after a successful open or ComClearErrors; a closed TCP port answers too.
 * @param port port index 0..383
 * @return the flags or the error code (0 or more).
 * @retval -2 port index outside 0..383
 * @retval -11 a serial port that is not open
 * @par Threads
 * Any thread.
 */
DIRIR_FN(ComGetErrors)(int32_t port) DIRIR_NOEXCEPT;
/**
 * @brief Forgets the collected line-error flags (TCP: the stored socket error).
 * @param port port index 0..383
 * @return 0.
 * @retval -2 port index outside 0..383
 * @retval -11 the port is not open
 * @par Threads
 * Any thread.
 */
DIRIR_FN(ComClearErrors)(int32_t port) DIRIR_NOEXCEPT;

/**
 * @brief Drops every byte that has arrived and not been read.
 * @param port port index 0..383
 * @return 0.
 * @retval -2 bad port index, or the device refused the purge (hung up)
 * @retval -11 the port is not open
 * @retval -24 TCP: the connection failed
 * @par Threads
 * Any thread; see ComClose.
 */
DIRIR_FN(ComClearRxBuffer)(int32_t port) DIRIR_NOEXCEPT;
/**
 * @brief Drops every byte waiting to be sent; a transmitter held by an earlier XOFF starts again
 *      with the next write.
 * @copydetails ComClearRxBuffer
 */
DIRIR_FN(ComClearTxBuffer)(int32_t port) DIRIR_NOEXCEPT;
/**
 * @brief Drops what has arrived and what waits to be sent (both purges of ComClearRxBuffer and
 *      ComClearTxBuffer).
 * @copydetails ComClearRxBuffer
 */
DIRIR_FN(ComClearTxRx)(int32_t port) DIRIR_NOEXCEPT;

/**
 * @brief Reads the next received byte, without waiting.
 * @param port port index 0..383
 * @return the byte, 0..255.
 * @retval -2 bad port index, or the status query failed
 * @retval -11 the port is not open
 * @retval -14 nothing has arrived
 * @retval -18 the read failed or delivered no byte
 * @retval -24 TCP: the connection failed
 * @par Threads
 * One reader per port at a time: reads of one port from two threads share its
 * bytes between them.
 */
DIRIR_FN(ComRxChar)(int32_t port) DIRIR_NOEXCEPT;
/**
 * @brief Reads exactly length bytes, or nothing when fewer have arrived.
 *
 * length counts modulo 65536. No terminator is added.
 * @param port port index 0..383
 * @param buffer room for length bytes
 * @param length bytes to read
 * @return 0 when length bytes were read into buffer.
 * @retval -2 bad port index, or the status query failed
 * @retval -11 the port is not open
 * @retval -14 fewer than length bytes have arrived; nothing is consumed
 * @retval -17 buffer is null
 * @retval -18 the read failed or delivered no byte
 * @retval -24 TCP: the connection failed
 * @par Threads
 * One reader per port at a time (see ComRxChar).
 */
DIRIR_FN(ComRxData)(int32_t port, uint8_t* buffer, int32_t length) DIRIR_NOEXCEPT;
/**
 * @brief Sends one byte: the low 8 bits of character.
 *
 * Returns when the system has taken the byte.
 * @param port port index 0..383
 * @param character the byte to send (low 8 bits)
 * @return 0 when the byte was written.
 * @retval -2 port index outside 0..383
 * @retval -11 the port is not open
 * @retval -20 the write failed or wrote nothing; TCP: the connection cannot take data now
 * @retval -24 TCP: the connection failed
 * @par Threads
 * Any thread; writes of one port from two threads are not ordered against each other.
 */
DIRIR_FN(ComTxChar)(int32_t port, int32_t character) DIRIR_NOEXCEPT;
/**
 * @brief Sends length bytes from buffer.
 *
 * length counts modulo 65536. Returns when the system has taken every byte.
 * @param port port index 0..383
 * @param buffer the bytes
 * @param length bytes to send
 * @return 0 when every byte was written.
 * @retval -2 port index outside 0..383
 * @retval -11 the port is not open
 * @retval -17 buffer is null
 * @retval -20 the write failed or wrote nothing; TCP: the connection cannot take data now
 * @retval -24 TCP: the connection failed
 * @par Threads
 * Any thread (see ComTxChar).
 */
DIRIR_FN(ComTxData)(int32_t port, const uint8_t* buffer, int32_t length) DIRIR_NOEXCEPT;

/**
 * @brief State of the CTS modem line.
 *
 * 1 on, 0 off; always 0 on a TCP port or a device without modem lines.
 * @param port port index 0..383
 * @return 1 or 0.
 * @retval -2 bad port index, or the modem status could not be read
 * @retval -11 the port is not open
 * @par Threads
 * Any thread.
 */
DIRIR_FN(ComGetCTS)(int32_t port) DIRIR_NOEXCEPT;
/**
 * @brief State of the DSR modem line.
 * @copydetails ComGetCTS
 */
DIRIR_FN(ComGetDSR)(int32_t port) DIRIR_NOEXCEPT;
/**
 * @brief State of the RI (ring indicator) modem line.
 * @copydetails ComGetCTS
 */
DIRIR_FN(ComGetRI)(int32_t port) DIRIR_NOEXCEPT;
/**
 * @brief State of the DCD (carrier detect) modem line.
 * @copydetails ComGetCTS
 */
DIRIR_FN(ComGetDCD)(int32_t port) DIRIR_NOEXCEPT;
/**
 * @brief Raises (1) or lowers (0) DTR.
 *
 * On a TCP port the line controls succeed and change nothing.
 * @param port port index 0..383
 * @param state 1 raises, 0 lowers
 * @return 0.
 * @retval -2 port index outside 0..383
 * @retval -11 the port is not open
 * @retval -15 state is neither 0 nor 1
 * @retval -21 the device refused the change
 * @par Threads
 * Any thread.
 */
DIRIR_FN(ComSetDTR)(int32_t port, int32_t state) DIRIR_NOEXCEPT;
/**
 * @brief Raises (1) or lowers (0) RTS; with receive flow control COM_FLOW_HARDWARE the driver
 *      handles RTS itself.
 * @copydetails ComSetDTR
 */
DIRIR_FN(ComSetRTS)(int32_t port, int32_t state) DIRIR_NOEXCEPT;
/**
 * @brief Starts (1) or ends (0) a break on the transmit line.
 * @copydetails ComSetDTR
 */
DIRIR_FN(ComSetBREAK)(int32_t port, int32_t state) DIRIR_NOEXCEPT;

/**
 * @brief Binds a closed port index to a TCP peer, or back to its serial device.
 *
 * From then on ComOpen connects to address:tcpPort and every Com call works on
 * the connection (the line settings do not apply). An empty address makes the
 * index a serial port again. The binding survives ComClose.
 * @param port port index 0..383
 * @param addressKind COM_ADDRESS_TCP (10)
 * @param address a dotted IPv4 address or a host name of at most 100 characters; "" unbinds
 * @param tcpPort the peer's TCP port, 0..65535
 * @return 0 when stored.
 * @retval -2 port index outside 0..383
 * @retval -10 the port is open
 * @retval -17 address is null or too long, addressKind is not 10, or tcpPort is outside 0..65535
 * @par Threads
 * Any thread, while nothing else uses the index (open, close and the two
 * bindings of one index run one at a time).
 */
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

/* Link status, as QVnetmComStatus gives it. */
enum NetmLinkStatus {
    NETM_LINK_IDLE = 0,  /* nothing sent since open */
    NETM_LINK_BUSY = 1,  /* a transaction is in progress */
    NETM_LINK_DONE = 2,  /* the last transaction succeeded */
    NETM_LINK_FAILED = 3 /* the last transaction failed: QVnetmComError says why */
};

/* Network types of QVnetmOpen. Types 1 and 2 behave alike; type 3 counts a
 * poll the terminal leaves unanswered as a success and waits 1.5 s (not
 * 0.5 s) for a poll's answer. */
enum NetmNetworkType {
    NETM_NETWORK_TYPE_1 = 1,
    NETM_NETWORK_TYPE_2 = 2,
    NETM_NETWORK_TYPE_3 = 3
};

/* Items of QVnetmGetConfig. */
enum NetmConfigItem {
    NETM_CFG_OPEN = 1,          /* 1 when a master is open on the port, else 0 */
    NETM_CFG_RATE = 2,          /* the port's line rate */
    NETM_CFG_RX_CAPACITY = 3,   /* receive buffer capacity in bytes */
    NETM_CFG_TX_CAPACITY = 4,   /* send buffer capacity in bytes */
    NETM_CFG_POLLING = 5,       /* 1 while polling runs, else 0 */
    NETM_CFG_POLL_INTERVAL = 6, /* worker cycles between polls */
    NETM_CFG_POLL_WEIGHT = 7    /* poll weight of the terminal given as third argument */
};

/* Time-outs of QVnetmSetTimeout. */
enum NetmTimeout {
    NETM_TIMEOUT_ACK = 1,         /* acknowledgement of a message or attention; 1500 ms */
    NETM_TIMEOUT_ANSWER_GAP = 2,  /* between the bytes of an answer; 1500 ms */
    NETM_TIMEOUT_POLL_ANSWER = 3  /* first byte of a poll's answer; 500 ms (type 3: 1500 ms) */
};

/* Statistics items of QVnetmTermStat: the words of NetmTermInfo. */
enum NetmTermStatItem {
    NETM_STAT_LAST_RESULT = 0,
    NETM_STAT_LAST_ATTEMPT = 1,
    NETM_STAT_LINE_ERRORS = 2,
    NETM_STAT_POLL_VALUE = 3,
    NETM_STAT_POLLS = 4,
    NETM_STAT_TRANSACTIONS = 5,
    NETM_STAT_BYTES_SENT = 6,
    NETM_STAT_DATA_ANSWERS = 7,
    NETM_STAT_BYTES_RECEIVED = 8,
    NETM_STAT_FAILURES = 9,
    NETM_STAT_RETRIES = 10
};

/**
 * @brief Opens a network master on a port: a worker thread that runs the line's terminals 1..32.
 *
 * The port is used as it is when it is already open with exactly rate, 8 data
 * bits, 1 stop bit, no parity, no flow control and queues of at least 256
 * bytes; otherwise the master opens it itself with those settings (a port open
 * with other settings fails with the port layer's -10). Then RTS and DTR are
 * raised, both port queues emptied, and the worker started: it sends the queued
 * messages one at a time, polls by weight once QVnetmPollStart runs, and stores
 * the answers in the receive buffer. Polling is stopped after the open; the
 * time-outs are 1.5 s (ack wait, answer gap) and 0.5 s for a poll's answer
 * (1.5 s with network type 3).
 * @param port port index 0..383
 * @param rate line rate in bit/s
 * @param sendBufferSize capacity in bytes of the send buffer (a message takes 4 bytes, n + 6 with n
 *      data bytes)
 * @param receiveBufferSize capacity in bytes of the receive buffer (an answer takes n + 4 bytes)
 * @param networkType NETM_NETWORK_TYPE_1, _2 (alike) or NETM_NETWORK_TYPE_3 (a poll left unanswered
 *      is a success, and the poll answer wait is 1.5 s)
 * @param tryLimit sends of one message before it fails, 1..10
 * @return 0 when the master runs.
 * @retval -2 port index outside 0..383
 * @retval -101 network type not 1..3
 * @retval -102 try limit not 1..10
 * @retval -103 a master is already open on the port
 * @retval -104 no memory for the master or a buffer (also a negative size)
 * @retval -122 the worker thread could not be started or given its priority
 * @retval other any code of ComOpen (the port layer's codes, for example -2 for a device that
 *      cannot be opened)
 * @par Threads
 * Any thread. QVnetmOpen and QVnetmClose of one port index run one at a time.
 * Every failure leaves nothing behind but the closed port.
 */
DIRIR_FN(QVnetmOpen)(int32_t port, int32_t rate, int32_t sendBufferSize,
                     int32_t receiveBufferSize, int32_t networkType,
                     int32_t tryLimit) DIRIR_NOEXCEPT;
/**
 * @brief Stops the master's worker and closes its port.
 *
 * The transaction in progress is abandoned; queued messages, answers not read
 * and the poll settings are dropped. The port is closed even when the host had
 * opened it before QVnetmOpen. Waits in QVnetmWaitCom and QVnetmWaitRx end.
 * @param port port index 0..383
 * @return the result of ComClose: 0, or the port layer's code.
 * @retval -2 port index outside 0..383
 * @retval -105 no master open on the port
 * @par Threads
 * Any thread. Calls running on other threads end on the master or give -105;
 * its record and buffers live until they and the worker let go (a worker that
 * outlives the 5 s close limit frees them when it ends).
 */
DIRIR_FN(QVnetmClose)(int32_t port) DIRIR_NOEXCEPT;
/**
 * @brief The link status: where the last transaction stands.
 * @param port port index 0..383
 * @return NETM_LINK_IDLE (0, nothing sent since open), NETM_LINK_BUSY (1, a transaction is in
 *      progress), NETM_LINK_DONE (2, the last one succeeded) or NETM_LINK_FAILED (3, the last one
 *      failed; QVnetmComError says why).
 * @retval -2 port index outside 0..383
 * @retval -105 no master open on the port
 * @par Threads
 * Any thread; takes no lock, so the answer may be out of date when it is read.
 */
DIRIR_FN(QVnetmComStatus)(int32_t port) DIRIR_NOEXCEPT;
/**
 * @brief The last result: 0 or the code of the last finished transaction.
 *
 * Changes only when a transaction ends.
 * @param port port index 0..383
 * @return 0 when the last transaction succeeded (or none ended yet).
 * @retval -111 the receive buffer could not take the answer
 * @retval -112 no answer, or an answer that stopped half-way
 * @retval -113 the header CRC of the answer was wrong
 * @retval -114 the data CRC of the answer or poll value was wrong
 * @retval -119 the line failed (a write or status error, a hang-up, a reset): the line is dead, not
 *      the terminal silent
 * @retval -120 the message or attention was not acknowledged
 * @retval -2 port index outside 0..383
 * @retval -105 no master open on the port
 * @par Threads
 * Any thread; takes no lock.
 */
DIRIR_FN(QVnetmComError)(int32_t port) DIRIR_NOEXCEPT;

/**
 * @brief Queues a message with data for a terminal.
 *
 * The data is copied into the send buffer before the call returns; the worker
 * sends it when the line is free, up to the try limit, and the terminal
 * acknowledges it. The outcome comes later: QVnetmComStatus and QVnetmComError,
 * or QVnetmWaitCom. Messages leave the send buffer in the order queued, each
 * only when its transaction has ended.
 * @param port port index 0..383
 * @param terminal terminal address 1..32 (0 is accepted and uses slot 0)
 * @param data the bytes (may be null when length is 0)
 * @param length data bytes, 0..1014 (taken as an unsigned 16-bit value)
 * @return 0 when queued.
 * @retval -2 port index outside 0..383
 * @retval -105 no master open on the port
 * @retval -106 data is null and length is not 0
 * @retval -107 terminal outside 0..32
 * @retval -108 more than 1014 data bytes
 * @retval -109 not enough free room in the send buffer (nothing queued)
 * @par Threads
 * Any thread; two threads may queue at once.
 */
DIRIR_FN(QVnetmTxMsg)(int32_t port, int32_t terminal, const void* data,
                      int32_t length) DIRIR_NOEXCEPT;
/**
 * @brief Queues a poll: the terminal answers with its waiting data (stored in the receive buffer)
 *      or with nothing.
 * @param port port index 0..383
 * @param terminal terminal address 0..32
 * @return 0 when queued.
 * @retval -2 port index outside 0..383
 * @retval -105 no master open on the port
 * @retval -107 terminal outside 0..32
 * @retval -109 not enough free room in the send buffer
 * @par Threads
 * Any thread.
 */
DIRIR_FN(QVnetmTxMsgPoll)(int32_t port, int32_t terminal) DIRIR_NOEXCEPT;
/**
 * @brief Queues an attention (no data), which the terminal acknowledges; it puts the terminal in
 *      remote mode (see QVnetmRemote).
 * @copydetails QVnetmTxMsgPoll
 */
DIRIR_FN(QVnetmTxMsgAttention)(int32_t port, int32_t terminal) DIRIR_NOEXCEPT;
/**
 * @brief Queues a status request (no data); the terminal's answer is stored in the receive buffer.
 * @copydetails QVnetmTxMsgPoll
 */
DIRIR_FN(QVnetmTxMsgStatus)(int32_t port, int32_t terminal) DIRIR_NOEXCEPT;
/**
 * @brief Messages in the send buffer, the one in progress included.
 * @param port port index 0..383
 * @return the count.
 * @retval -2 port index outside 0..383
 * @retval -105 no master open on the port
 * @par Threads
 * Any thread; takes only the buffer's own lock, so the value may be out of date.
 */
DIRIR_FN(QVnetmTxBufCount)(int32_t port) DIRIR_NOEXCEPT;
/**
 * @brief Bytes used in the send buffer.
 * @param port port index 0..383
 * @return the bytes used.
 * @retval -2 port index outside 0..383
 * @retval -105 no master open on the port
 * @par Threads
 * Any thread; takes only the buffer's own lock, so the value may be out of date.
 */
DIRIR_FN(QVnetmTxBufBytes)(int32_t port) DIRIR_NOEXCEPT;
/**
 * @brief Free bytes of the send buffer (capacity minus bytes used).
 * @param port port index 0..383
 * @return the free bytes.
 * @retval -2 port index outside 0..383
 * @retval -105 no master open on the port
 * @par Threads
 * Any thread; takes only the buffer's own lock, so the value may be out of date.
 */
DIRIR_FN(QVnetmTxBufFree)(int32_t port) DIRIR_NOEXCEPT;
/**
 * @brief Empties the send buffer; a transaction in progress ends without removing anything queued
 *      after the clear.
 * @param port port index 0..383
 * @return 0.
 * @retval -2 port index outside 0..383
 * @retval -105 no master open on the port
 * @par Threads
 * Any thread.
 */
DIRIR_FN(QVnetmTxBufClear)(int32_t port) DIRIR_NOEXCEPT;

/**
 * @brief Length m of the oldest received message, without taking it.
 *
 * A received message is m = n + 2 bytes: the address of the terminal that was
 * polled or asked, as two ASCII digits (terminal 7 gives "07"), then its n data
 * bytes. Asking twice gives the same value.
 * @param port port index 0..383
 * @return m.
 * @retval -2 port index outside 0..383
 * @retval -105 no master open on the port
 * @retval -110 the receive buffer is empty
 * @par Threads
 * Any thread. To wait for a message instead of asking in a loop, use QVnetmWaitRx.
 */
DIRIR_FN(QVnetmRxMsgBytes)(int32_t port) DIRIR_NOEXCEPT;
/**
 * @brief Takes the oldest received message: m bytes and a zero byte after them.
 *
 * buffer must hold m + 1 bytes, m as QVnetmRxMsgBytes reports it: the two
 * address digits, the data, then 0. The message leaves the buffer.
 * @param port port index 0..383
 * @param buffer room for m + 1 bytes
 * @return 0.
 * @retval -2 port index outside 0..383
 * @retval -105 no master open on the port
 * @retval -106 buffer is null
 * @retval -110 the receive buffer is empty (buffer untouched)
 * @par Threads
 * Any thread; with several readers, ask and take under the host's own lock, or
 * the message asked about may be taken by another.
 */
DIRIR_FN(QVnetmRxMsg)(int32_t port, void* buffer) DIRIR_NOEXCEPT;
/**
 * @brief Messages in the receive buffer.
 * @param port port index 0..383
 * @return the count.
 * @retval -2 port index outside 0..383
 * @retval -105 no master open on the port
 * @par Threads
 * Any thread; takes only the buffer's own lock, so the value may be out of date.
 */
DIRIR_FN(QVnetmRxBufCount)(int32_t port) DIRIR_NOEXCEPT;
/**
 * @brief Bytes used in the receive buffer.
 * @param port port index 0..383
 * @return the bytes used.
 * @retval -2 port index outside 0..383
 * @retval -105 no master open on the port
 * @par Threads
 * Any thread; takes only the buffer's own lock, so the value may be out of date.
 */
DIRIR_FN(QVnetmRxBufBytes)(int32_t port) DIRIR_NOEXCEPT;
/**
 * @brief Free bytes of the receive buffer (capacity minus bytes used).
 * @param port port index 0..383
 * @return the free bytes.
 * @retval -2 port index outside 0..383
 * @retval -105 no master open on the port
 * @par Threads
 * Any thread; takes only the buffer's own lock, so the value may be out of date.
 */
DIRIR_FN(QVnetmRxBufFree)(int32_t port) DIRIR_NOEXCEPT;
/**
 * @brief Empties the receive buffer (an answer being stored meanwhile is dropped).
 * @param port port index 0..383
 * @return 0.
 * @retval -2 port index outside 0..383
 * @retval -105 no master open on the port
 * @par Threads
 * Any thread.
 */
DIRIR_FN(QVnetmRxBufClear)(int32_t port) DIRIR_NOEXCEPT;

/**
 * @brief Starts polling: every interval worker cycles (about 10 ms each) the next terminal by
 *      weight is polled.
 *
 * Terminals are polled in turn, each as many times in a row as its weight
 * (QVnetmPollTerm); weight 0 is never polled. A poll waits for a free line.
 * @param port port index 0..383
 * @param interval worker cycles between polls, 1..65534 (about 10 ms each)
 * @return 0.
 * @retval -2 port index outside 0..383
 * @retval -105 no master open on the port
 * @retval -115 polling already runs
 * @retval -117 interval 0 or 65535 (taken as an unsigned 16-bit value)
 * @par Threads
 * Any thread.
 * @par Around it
 * Stop polling around a transfer (QVnetmPollStop before, QVnetmPollStart
 * after): a reception reads the receive buffer itself, and with polling on the
 * answers of other terminals make it fail with -205.
 */
DIRIR_FN(QVnetmPollStart)(int32_t port, int32_t interval) DIRIR_NOEXCEPT;
/**
 * @brief Stops polling; a poll already queued is still sent.
 * @param port port index 0..383
 * @return 0.
 * @retval -2 port index outside 0..383
 * @retval -105 no master open on the port
 * @retval -116 polling is not running
 * @par Threads
 * Any thread.
 */
DIRIR_FN(QVnetmPollStop)(int32_t port) DIRIR_NOEXCEPT;
/**
 * @brief Sets a terminal's poll weight: polls in a row when its turn comes, 0 never.
 *
 * Weights stay until changed or until the master is closed; they may change while polling runs.
 * @param port port index 0..383
 * @param terminal terminal address 1..32
 * @param weight 0..10
 * @return 0.
 * @retval -2 port index outside 0..383
 * @retval -105 no master open on the port
 * @retval -107 terminal outside 1..32
 * @retval -118 weight outside 0..10
 * @par Threads
 * Any thread.
 */
DIRIR_FN(QVnetmPollTerm)(int32_t port, int32_t terminal, int32_t weight) DIRIR_NOEXCEPT;
/**
 * @brief Copies a terminal's statistics (NetmTermInfo, 44 bytes).
 *
 * Word 2 (the port's line-error flags, shared by every terminal of the line)
 * is read from the port now; QVnetmTermStat gives single words.
 * @param port port index 0..383
 * @param terminal terminal address 1..32
 * @param info the record to fill
 * @return 0.
 * @retval -2 port index outside 0..383
 * @retval -105 no master open on the port
 * @retval -106 info is null
 * @retval -107 terminal outside 1..32
 * @par Threads
 * Any thread.
 */
DIRIR_FN(QVnetmTermInfo)(int32_t port, int32_t terminal, NetmTermInfo* info) DIRIR_NOEXCEPT;
/**
 * @brief Zeroes a terminal's statistics, and the port's line-error flags that every terminal of the
 *      line shares.
 * @param port port index 0..383
 * @param terminal terminal address 1..32
 * @return 0.
 * @retval -2 port index outside 0..383
 * @retval -105 no master open on the port
 * @retval -107 terminal outside 1..32
 * @par Threads
 * Any thread.
 */
DIRIR_FN(QVnetmTermInfoClear)(int32_t port, int32_t terminal) DIRIR_NOEXCEPT;
/**
 * @brief One word of a terminal's statistics.
 * @param port port index 0..383
 * @param terminal terminal address 1..32
 * @param item a NetmTermStatItem, 0..10: NETM_STAT_LAST_RESULT, _LAST_ATTEMPT, _LINE_ERRORS (as
 *      QVnetmTermInfo last stored it), _POLL_VALUE, _POLLS, _TRANSACTIONS, _BYTES_SENT,
 *      _DATA_ANSWERS, _BYTES_RECEIVED, _FAILURES, _RETRIES
 * @return the word.
 * @retval -2 port index outside 0..383
 * @retval -105 no master open on the port
 * @retval -107 terminal outside 1..32
 * @retval -121 item outside 0..10
 * @par Threads
 * Any thread.
 */
DIRIR_FN(QVnetmTermStat)(int32_t port, int32_t terminal, int32_t item) DIRIR_NOEXCEPT;
/**
 * @brief One of the master's settings.
 * @param port port index 0..383
 * @param item a NetmConfigItem: NETM_CFG_OPEN (1: 1 when a master is open on the port, else 0),
 *      NETM_CFG_RATE (the port's rate), NETM_CFG_RX_CAPACITY, NETM_CFG_TX_CAPACITY (buffer
 *      capacities), NETM_CFG_POLLING (1 running, 0 stopped), NETM_CFG_POLL_INTERVAL,
 *      NETM_CFG_POLL_WEIGHT (of the terminal given)
 * @param terminal for NETM_CFG_POLL_WEIGHT only: terminal address 1..32
 * @return the setting.
 * @retval -100 port index outside 0..383
 * @retval -105 no master open on the port (any item but 1)
 * @retval -107 item 7 with a terminal outside 1..32
 * @retval -121 item outside 1..7
 * @par Threads
 * Any thread.
 */
DIRIR_FN(QVnetmGetConfig)(int32_t port, int32_t item, int32_t terminal) DIRIR_NOEXCEPT;
/**
 * @brief Sets one of the three time-outs, in milliseconds rounded down to whole 10 ms worker
 *      cycles.
 *
 * A new value applies from the next time the time-out is armed.
 * @param port port index 0..383
 * @param which a NetmTimeout: NETM_TIMEOUT_ACK (1, for the acknowledgement of a message or
 *      attention; default 1500 ms), NETM_TIMEOUT_ANSWER_GAP (2, between answer bytes; 1500 ms),
 *      NETM_TIMEOUT_POLL_ANSWER (3, for the first byte of a poll's answer; 500 ms, 1500 ms with
 *      network type 3); any other value changes nothing
 * @param milliseconds taken as an unsigned 16-bit value
 * @return 0.
 * @retval -100 port index outside 0..383
 * @retval -105 no master open on the port
 * @par Threads
 * Any thread.
 */
DIRIR_FN(QVnetmSetTimeout)(int32_t port, int32_t which, int32_t milliseconds) DIRIR_NOEXCEPT;

/**
 * @brief Waits until the transaction in progress has ended, about 5 s at most.
 *
 * It reports on the transaction that ended last, not on a particular message:
 * queue one message and wait for it before the next, as the blocking operations
 * do. The worker announces every end, so the wait returns as soon as the line is
 * done.
 * @param port port index 0..383
 * @return 0 when the transaction succeeded.
 * @retval -2 port index outside 0..383
 * @retval -105 no master open on the port, or it was closed during the wait
 * @retval -123 still busy (or nothing sent yet) after about 5 s; the message may still go out later
 * @retval other the last result of a failed transaction (-111 .. -114, -119, -120; see
 *      QVnetmComError)
 * @par Threads
 * Any thread; it blocks the caller. Two waiters on one port each see the same end.
 */
DIRIR_FN(QVnetmWaitCom)(int32_t port) DIRIR_NOEXCEPT;
/**
 * @brief Puts a terminal in remote mode (on != 0: an attention) or back to its program (on = 0:
 *      REMOTE "OFF" :CLD:RUN).
 *
 * Sends and waits with QVnetmWaitCom; after an attention it waits 50 ms more so
 * the terminal can switch. window is disabled meanwhile and enabled again on
 * every path.
 * @param window the host's window handle, or null
 * @param port port index 0..383
 * @param terminal terminal address
 * @param on not 0: remote mode on; 0: off
 * @return 0 when the terminal acknowledged.
 * @retval other the codes of QVnetmTxMsgAttention / QVnetmTxMsg and QVnetmWaitCom
 * @par Threads
 * Any thread; blocks the caller up to about 5 s. Do not run two blocking operations on one port at
 * once: their waits would report each other's transactions.
 */
DIRIR_FN(QVnetmRemote)(void* window, int32_t port, int32_t terminal, int32_t on) DIRIR_NOEXCEPT;
/**
 * @brief Sets a terminal's clock to the PC's local time (CLOCK "dd/mm/yy","hh:mm:ss").
 *
 * Sends the command as a message and waits with QVnetmWaitCom; window is
 * disabled meanwhile.
 * @param window the host's window handle, or null
 * @param port port index 0..383
 * @param terminal terminal address
 * @return 0 when the terminal acknowledged.
 * @retval other the codes of QVnetmTxMsg and QVnetmWaitCom
 * @par Threads
 * Any thread; blocks the caller up to about 5 s (see QVnetmRemote).
 */
DIRIR_FN(QVnetmTxClock)(void* window, int32_t port, int32_t terminal) DIRIR_NOEXCEPT;
/**
 * @brief Sends a command text (a carriage return is added) to a terminal and waits until it is
 *      acknowledged.
 *
 * Several commands may follow each other in one text, separated by a colon.
 * window is disabled meanwhile.
 * @param window the host's window handle, or null
 * @param port port index 0..383
 * @param terminal terminal address
 * @param command zero-terminated text of at most 254 characters
 * @return 0 when the terminal acknowledged.
 * @retval -106 command is null
 * @retval -108 command longer than 254 characters
 * @retval other the codes of QVnetmTxMsg and QVnetmWaitCom
 * @par Threads
 * Any thread; blocks the caller up to about 5 s (see QVnetmRemote).
 */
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

/**
 * @brief Sends a program file to a terminal, blocking, with a progress dialog.
 *
 * Opens the PC file, sends the opening command (CLD, RXPROG), then the file in
 * 128-byte blocks, each waited for with QVnetmWaitCom, and the end block. A
 * short last block is filled up to 128 bytes. The progress dialog (template 102)
 * shows the blocks; its abort button or Esc stops the transfer. window is
 * disabled meanwhile and enabled again on every path.
 * @param window the host's window handle (disabled meanwhile), or null
 * @param port port index 0..383
 * @param terminal terminal address 1..32
 * @param fileName the PC file, zero-terminated, at most DIRIR_MAX_FILE_NAME characters
 * @return 0 when the terminal took the whole file.
 * @retval -2 port index outside 0..383
 * @retval -201 the PC file cannot be opened or read, or its name is null or too long
 * @retval -206 aborted with the dialog's button or Esc
 * @retval other the codes of QVnetmTxMsg and QVnetmWaitCom (-105, -109, -112, -119, -120, -123 ...)
 * @par Threads
 * Any thread; runs the whole transfer on the calling thread, and on Windows
 * handles that thread's window messages meanwhile.
 * @par Around it
 * Nothing else may use the line meanwhile: stop polling before (QVnetmPollStop)
 * and start it again after. An aborted transmission still sends the end block,
 * so the terminal keeps the cut-off file as if it were complete: send it again.
 */
DIRIR_FN(QVnetmTxProg)(void* window, int32_t port, int32_t terminal,
                       const char* fileName) DIRIR_NOEXCEPT;
/**
 * @brief Sends a PC file to a terminal as its data file fileNumber, blocking, with a progress
 *      dialog.
 *
 * The opening command closes and deletes the terminal's file of that number
 * (CLOSE n, KILL n, CLD, RXFILE n); the rest is as QVnetmTxProg.
 * @param fileNumber the terminal's file number
 * @copydetails QVnetmTxProg
 */
DIRIR_FN(QVnetmTxFile)(void* window, int32_t port, int32_t terminal, const char* fileName,
                       uint32_t fileNumber) DIRIR_NOEXCEPT;
/**
 * @brief Fetches a terminal's program into a PC file, blocking, with a progress dialog.
 *
 * Sends the opening command (CLD, TXPROG), then polls the terminal for each
 * block (ten polls at most that bring nothing) until the end block. The blocks
 * are written beside the destination, which is put in place only when the
 * reception succeeds: a failed or aborted one leaves an existing file as it was.
 * The progress dialog (template 101) shows the blocks; its abort button or Esc
 * stops the transfer. window is disabled meanwhile.
 * @param window the host's window handle (disabled meanwhile), or null
 * @param port port index 0..383
 * @param terminal terminal address 1..32
 * @param fileName the PC file to write, zero-terminated, at most DIRIR_MAX_FILE_NAME characters
 * @return 0 when the whole file was received and put in place.
 * @retval -2 port index outside 0..383
 * @retval -201 the PC file cannot be created, or its name is null or too long
 * @retval -204 a block could not be written, or the file could not be closed or put in place
 * @retval -205 nothing after the allowed polls, a message too long or too short, another terminal's
 *      address, or a bad block marker
 * @retval -206 aborted with the dialog's button or Esc
 * @retval other the codes of QVnetmTxMsgPoll and QVnetmWaitCom
 * @par Threads
 * Any thread; runs the whole transfer on the calling thread.
 * @par Around it
 * The reception reads the receive buffer itself. Take every waiting message
 * first, and stop polling before it (QVnetmPollStop; start it again after): with
 * polling on, a reception fails with -205 when another terminal's answer comes.
 */
DIRIR_FN(QVnetmRxProg)(void* window, int32_t port, int32_t terminal,
                       const char* fileName) DIRIR_NOEXCEPT;
/**
 * @brief Fetches a terminal's data file fileNumber into a PC file, blocking, with a progress
 *      dialog.
 *
 * The opening command is CLOSE n, CLD, TXFILE n; the rest is as QVnetmRxProg.
 * @param fileNumber the terminal's file number
 * @copydetails QVnetmRxProg
 */
DIRIR_FN(QVnetmRxFile)(void* window, int32_t port, int32_t terminal, const char* fileName,
                       uint32_t fileNumber) DIRIR_NOEXCEPT;

/**
 * @brief Starts sending a program file: returns once the opening command is acknowledged, then
 *      sends one block per 50 ms tick.
 *
 * Follow it with QVnetmTransferStatus and stop it with an abort. One started
 * transfer runs per port at a time. display, when given, is shown on the
 * terminal (DISP "text") during the transfer.
 * @param port port index 0..383
 * @param terminal terminal address 1..32
 * @param fileName the PC file, zero-terminated, at most DIRIR_MAX_FILE_NAME characters
 * @param display text for the terminal's display, or null / "" for none; no double quote or control
 *      character, and the opening command must fit 131 characters
 * @return 0 when the transfer runs.
 * @retval -2 port index outside 0..383
 * @retval -201 the PC file cannot be opened, or its name is null or too long
 * @retval -202 display too long or holding a double quote or control character
 * @retval -203 no free tick slot, or the 50 ms beat cannot start
 * @retval -208 a started transfer already runs on the port
 * @retval other the codes of QVnetmTxMsg and QVnetmWaitCom for the opening command
 * @par Threads
 * Any thread; the blocks then go from the tick timer's thread.
 * @par Around it
 * Stop polling before and start it after the transfer ends (QVnetmTransferStatus
 * active 0). An aborted transmission still sends the end block: the terminal
 * keeps the cut-off file as if it were complete.
 */
DIRIR_FN(QVnetmTxProgStart)(int32_t port, int32_t terminal, const char* fileName,
                            const char* display) DIRIR_NOEXCEPT;
/**
 * @brief Starts sending a PC file as the terminal's data file fileNumber (CLOSE n, KILL n, CLD,
 *      RXFILE n); as QVnetmTxProgStart.
 * @param fileNumber the terminal's file number
 * @copydetails QVnetmTxProgStart
 */
DIRIR_FN(QVnetmTxFileStart)(int32_t port, int32_t terminal, const char* fileName,
                            uint32_t fileNumber, const char* display) DIRIR_NOEXCEPT;
/**
 * @brief Starts fetching a terminal's program: returns once the opening command is acknowledged,
 *      then polls for one block per 50 ms tick.
 *
 * The blocks are written beside the destination, which is put in place only
 * when the reception succeeds. Follow it with QVnetmTransferStatus and stop it
 * with an abort.
 * @param port port index 0..383
 * @param terminal terminal address 1..32
 * @param fileName the PC file to write, zero-terminated, at most DIRIR_MAX_FILE_NAME characters
 * @param display text for the terminal's display, or null / "" for none
 * @return 0 when the transfer runs; its outcome (-204, -205, -206 or the message API's codes) comes
 *      in QVnetmTransferStatus.
 * @retval -2 port index outside 0..383
 * @retval -201 the PC file cannot be created, or its name is null or too long
 * @retval -202 display too long or holding a double quote or control character
 * @retval -203 no free tick slot, or the 50 ms beat cannot start
 * @retval -208 a started transfer already runs on the port
 * @retval other the codes of QVnetmTxMsg and QVnetmWaitCom for the opening command
 * @par Threads
 * Any thread; the polls then go from the tick timer's thread.
 * @par Around it
 * Take every waiting message and stop polling before (QVnetmPollStop), start
 * it again after the transfer ends: with polling on the reception fails with
 * -205 when another terminal's answer comes.
 */
DIRIR_FN(QVnetmRxProgStart)(int32_t port, int32_t terminal, const char* fileName,
                            const char* display) DIRIR_NOEXCEPT;
/**
 * @brief Starts fetching a terminal's data file fileNumber (CLOSE n, CLD, TXFILE n); as
 *      QVnetmRxProgStart.
 * @param fileNumber the terminal's file number
 * @copydetails QVnetmRxProgStart
 */
DIRIR_FN(QVnetmRxFileStart)(int32_t port, int32_t terminal, const char* fileName,
                            uint32_t fileNumber, const char* display) DIRIR_NOEXCEPT;

/**
 * @brief Stops the started transfer running on the port, whatever its kind; it ends at its next
 *      step with -206.
 *
 * The four abort exports are one operation. The blocking forms are stopped only
 * by their dialog's button.
 * @param port port index 0..383
 * @return 0 when a started transfer was told to stop.
 * @retval -2 port index outside 0..383
 * @retval -208 no started transfer runs on the port
 * @par Threads
 * Any thread.
 * @par Around it
 * An aborted transmission still sends the end block: the terminal keeps the
 * cut-off file as if it were complete. An aborted reception leaves an existing
 * PC file as it was.
 */
DIRIR_FN(QVnetmTxProgAbort)(int32_t port) DIRIR_NOEXCEPT;
/**
 * @copydetails QVnetmTxProgAbort
 * @brief The same operation as QVnetmTxProgAbort.
 */
DIRIR_FN(QVnetmTxFileAbort)(int32_t port) DIRIR_NOEXCEPT;
/**
 * @copydetails QVnetmTxProgAbort
 * @brief The same operation as QVnetmTxProgAbort.
 */
DIRIR_FN(QVnetmRxProgAbort)(int32_t port) DIRIR_NOEXCEPT;
/**
 * @copydetails QVnetmTxProgAbort
 * @brief The same operation as QVnetmTxProgAbort.
 */
DIRIR_FN(QVnetmRxFileAbort)(int32_t port) DIRIR_NOEXCEPT;

/**
 * @brief Reports on the started transfer of a port (NetmTransferInfo); never waits.
 *
 * active is 1 while it runs; once it is 0, result holds the outcome (0 or a
 * code). The blocking forms are not reported here.
 * @param port port index 0..383
 * @param info the record to fill
 * @return 0.
 * @retval -2 port index outside 0..383
 * @retval -202 info is null
 * @par Threads
 * Any thread.
 */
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

/**
 * @brief Opens a radio link: brings the base station into its framed mode and starts the link's
 *      worker.
 *
 * Opens the port (ComOpen with rate, 8, 1, no parity, no flow control, 512-byte
 * queues), wakes the base station with a short plain-text dialogue (hunting
 * 1200..38400 bit/s when it does not answer at rate) and tells it the host
 * rate, starts the worker thread, and asks for the base station's version (read
 * it with RFnetGetResult). A frame goes out at most max(1, txLimit) times.
 * @param port port index 0..383
 * @param rate line rate in bit/s (its low 16 bits)
 * @param txSize send buffer capacity in bytes (low 16 bits)
 * @param rxSize receive buffer capacity in bytes (low 16 bits)
 * @param txLimit transmission limit 0..10
 * @return 0 when the link is open.
 * @retval -500 port index outside 0..383
 * @retval -501 transmission limit outside 0..10
 * @retval -502 a radio link or a network master is already open on the port
 * @retval -503 no memory for the record or a buffer
 * @retval -517 the worker thread could not be started or given its priority
 * @retval -518 the base station did not answer the plain-text dialogue at any rate
 * @retval -1 the base station did not answer the version query
 * @retval other any code of ComOpen
 * @par Threads
 * Any thread; open and close of one port index run one at a time. Every failure
 * leaves the port closed and nothing behind.
 */
DIRIR_FN(RFnetOpen)(int32_t port, int32_t rate, int32_t txSize, int32_t rxSize,
                    int32_t txLimit) DIRIR_NOEXCEPT;
/**
 * @brief Stops the link's worker and closes its port; frames not yet acknowledged are dropped.
 *
 * Waits in RFnetWaitRx end with -504.
 * @param port port index 0..383
 * @return the result of ComClose (0 or the port layer's code).
 * @retval -500 port index outside 0..383
 * @retval -504 no radio link open on the port
 * @par Threads
 * Any thread. A call running on another thread ends on the link or gives -504;
 * nothing is freed while it or the worker still uses it.
 */
DIRIR_FN(RFnetClose)(int32_t port) DIRIR_NOEXCEPT;
/**
 * @brief Queues the version query "RV"; wait with RFnetWaitResult, read the text with
 *      RFnetGetResult (RFNET_VERSION_SIZE bytes).
 * @param port port index 0..383
 * @return 0 when queued.
 * @retval -500 port index outside 0..383
 * @retval -504 no radio link open on the port
 * @retval -508 the send buffer is full
 * @par Threads
 * Any thread. Two threads queuing commands on one link share one pending reply:
 * only the command queued last gets its result.
 */
DIRIR_FN(RFnetGetBaseVersion)(int32_t port) DIRIR_NOEXCEPT;
/**
 * @brief Waits for the reply to the command queued last: normally about 4 s at most, 10 s as a
 *      backstop.
 * @param port port index 0..383
 * @return the reply kind 1..11 (RFnetReplyKind) that answered the command.
 * @retval -1 no reply in time, or an unrecognised one ("ERR")
 * @retval -500 port index outside 0..383
 * @retval -504 no radio link open on the port, or it was closed during the wait
 * @retval -511 the link's port failed (a write or status error, a hang-up, a reset): a dead line,
 *      not a silent station
 * @par Threads
 * Any thread; blocks the caller.
 */
DIRIR_FN(RFnetWaitResult)(int32_t port) DIRIR_NOEXCEPT;

/**
 * @brief Queues a message for a radio terminal (the "TM" command); the base station replies with
 *      kind RFNET_KIND_TM and later reports delivery ("MT" or "ETM") in the receive buffer.
 *
 * Bytes 0x20..0x7F go as they are; a double quote, a backslash, and bytes below
 * 0x20 or from 0x80 are escaped.
 * @param port port index 0..383
 * @param terminal radio terminal number (not range-checked)
 * @param data the bytes (may be null when length is 0)
 * @param length data bytes (its low 16 bits)
 * @return 0 when queued.
 * @retval -500 port index outside 0..383
 * @retval -504 no radio link open on the port
 * @retval -507 the encoded message would not fit the 552-byte text
 * @retval -508 the send buffer lacks room for the text
 * @retval -510 data is null and length is not 0
 * @par Threads
 * Any thread (see RFnetGetBaseVersion for the shared pending reply).
 */
DIRIR_FN(RFnetTxMsg)(int32_t port, int32_t terminal, const void* data,
                     int32_t length) DIRIR_NOEXCEPT;
/**
 * @brief Queues a ping for a radio terminal (the "TP" command); the answer comes as "PR" or "ETP"
 *      in the receive buffer.
 * @copydetails RFnetTxMsg
 */
DIRIR_FN(RFnetTxPing)(int32_t port, int32_t terminal, const void* data,
                      int32_t length) DIRIR_NOEXCEPT;
/**
 * @brief Takes the oldest received text (a terminal's message or a base-station event) and parses
 *      it into message.
 *
 * "RM" fills terminal, info, data (decoded, up to 130 bytes and a NUL) and
 * count; "MT"/"ETM" terminal and info; "PR"/"ETP" terminal, info and extra;
 * "EV" event and terminal. Fields the kind does not mention are left as passed.
 * The text leaves the buffer even when it parses to -4.
 * @param port port index 0..383
 * @param message the record to fill
 * @return the kind, 12..17 (RFNET_KIND_RM .. RFNET_KIND_EV).
 * @retval -4 the text is of no known kind or holds a bad escape (an "RM" is still delivered)
 * @retval -500 port index outside 0..383
 * @retval -504 no radio link open on the port
 * @retval -509 no text in the receive buffer (message untouched)
 * @retval -510 message is null
 * @par Threads
 * Any thread. To wait for a text instead of asking in a loop, use RFnetWaitRx.
 */
DIRIR_FN(RFnetRxMsg)(int32_t port, RFnetRxMsgRec* message) DIRIR_NOEXCEPT;
/**
 * @brief Length of the oldest received text (raw, 0..540), without taking it.
 * @param port port index 0..383
 * @return the length.
 * @retval -500 port index outside 0..383
 * @retval -504 no radio link open on the port
 * @retval -509 no text in the receive buffer
 * @par Threads
 * Any thread.
 */
DIRIR_FN(RFnetRxMsgBytes)(int32_t port) DIRIR_NOEXCEPT;
/**
 * @brief Messages in the send buffer, the one whose frame is on the air included.
 * @param port port index 0..383
 * @return the count.
 * @retval -500 port index outside 0..383
 * @retval -504 no radio link open on the port
 * @par Threads
 * Any thread; reads without the lock, so the value may be out of date.
 */
DIRIR_FN(RFnetTxBufCount)(int32_t port) DIRIR_NOEXCEPT;
/**
 * @brief Texts in the receive buffer.
 * @param port port index 0..383
 * @return the count.
 * @retval -500 port index outside 0..383
 * @retval -504 no radio link open on the port
 * @par Threads
 * Any thread; reads without the lock, so the value may be out of date.
 */
DIRIR_FN(RFnetRxBufCount)(int32_t port) DIRIR_NOEXCEPT;
/**
 * @brief Bytes used in the send buffer, the 2-byte lengths included.
 * @param port port index 0..383
 * @return the bytes used.
 * @retval -500 port index outside 0..383
 * @retval -504 no radio link open on the port
 * @par Threads
 * Any thread; reads without the lock, so the value may be out of date.
 */
DIRIR_FN(RFnetTxBufBytes)(int32_t port) DIRIR_NOEXCEPT;
/**
 * @brief Bytes used in the receive buffer, the 2-byte lengths included.
 * @param port port index 0..383
 * @return the bytes used.
 * @retval -500 port index outside 0..383
 * @retval -504 no radio link open on the port
 * @par Threads
 * Any thread; reads without the lock, so the value may be out of date.
 */
DIRIR_FN(RFnetRxBufBytes)(int32_t port) DIRIR_NOEXCEPT;
/**
 * @brief Free bytes of the send buffer.
 * @param port port index 0..383
 * @return the free bytes.
 * @retval -500 port index outside 0..383
 * @retval -504 no radio link open on the port
 * @par Threads
 * Any thread; reads without the lock, so the value may be out of date.
 */
DIRIR_FN(RFnetTxBufFree)(int32_t port) DIRIR_NOEXCEPT;
/**
 * @brief Free bytes of the receive buffer; texts that arrive while it is full are lost.
 * @param port port index 0..383
 * @return the free bytes.
 * @retval -500 port index outside 0..383
 * @retval -504 no radio link open on the port
 * @par Threads
 * Any thread; reads without the lock, so the value may be out of date.
 */
DIRIR_FN(RFnetRxBufFree)(int32_t port) DIRIR_NOEXCEPT;
/**
 * @brief Empties the send buffer, the message on the air included; its late acknowledgement removes
 *      nothing queued after.
 * @param port port index 0..383
 * @return 0.
 * @retval -500 port index outside 0..383
 * @retval -504 no radio link open on the port
 * @par Threads
 * Any thread.
 */
DIRIR_FN(RFnetTxBufClear)(int32_t port) DIRIR_NOEXCEPT;
/**
 * @brief Empties the receive buffer.
 * @param port port index 0..383
 * @return 0.
 * @retval -500 port index outside 0..383
 * @retval -504 no radio link open on the port
 * @par Threads
 * Any thread.
 */
DIRIR_FN(RFnetRxBufClear)(int32_t port) DIRIR_NOEXCEPT;
/**
 * @brief Queues "RTS n": the base station's information on terminal n, read with RFnetGetResult
 *      (RFnetTermInfoRec).
 * @param port port index 0..383
 * @param terminal terminal number 0..63
 * @return 0 when queued.
 * @retval -500 port index outside 0..383
 * @retval -504 no radio link open on the port
 * @retval -505 terminal outside 0..63
 * @retval -508 the send buffer is full
 * @par Threads
 * Any thread (see RFnetGetBaseVersion).
 */
DIRIR_FN(RFnetTermInfo)(int32_t port, int32_t terminal) DIRIR_NOEXCEPT;
/**
 * @brief Queues "ITS n": clears the base station's information on terminal n.
 * @copydetails RFnetTermInfo
 */
DIRIR_FN(RFnetTermInfoClear)(int32_t port, int32_t terminal) DIRIR_NOEXCEPT;
/**
 * @brief Queues "RRS n": the base station's information on repeater n, read with RFnetGetResult
 *      (RFnetRepInfoRec).
 * @param port port index 0..383
 * @param repeater repeater number 0..31
 * @return 0 when queued.
 * @retval -500 port index outside 0..383
 * @retval -504 no radio link open on the port
 * @retval -505 repeater outside 0..31
 * @retval -508 the send buffer is full
 * @par Threads
 * Any thread (see RFnetGetBaseVersion).
 */
DIRIR_FN(RFnetRepInfo)(int32_t port, int32_t repeater) DIRIR_NOEXCEPT;
/**
 * @brief Queues "IRS n": clears the base station's information on repeater n.
 * @copydetails RFnetRepInfo
 */
DIRIR_FN(RFnetRepInfoClear)(int32_t port, int32_t repeater) DIRIR_NOEXCEPT;

/**
 * @brief Queues "CP key=value": sets one of the base station's parameters.
 * @param port port index 0..383
 * @param key an RFnetConfigKey, 1..17
 * @param value the value (RFNET_KEY_REPEAT and RFNET_KEY_DEBUGFLAGS are written in base 2)
 * @return 0 when queued; the reply has kind RFNET_KIND_CP.
 * @retval -500 port index outside 0..383
 * @retval -504 no radio link open on the port
 * @retval -506 key outside 1..17 (nothing queued)
 * @retval -508 the send buffer is full
 * @par Threads
 * Any thread (see RFnetGetBaseVersion).
 */
DIRIR_FN(RFnetSetConfig)(int32_t port, int32_t key, int32_t value) DIRIR_NOEXCEPT;
/**
 * @brief Queues "VP": the base station's parameters, read with RFnetGetResult (RFnetConfigRec).
 * @param port port index 0..383
 * @return 0 when queued.
 * @retval -500 port index outside 0..383
 * @retval -504 no radio link open on the port
 * @retval -508 the send buffer is full
 * @par Threads
 * Any thread (see RFnetGetBaseVersion).
 */
DIRIR_FN(RFnetGetConfig)(int32_t port) DIRIR_NOEXCEPT;
/**
 * @brief Queues "VR radio": a radio's eight settings, read with RFnetGetResult
 *      (RFnetRadioConfigRec).
 * @param port port index 0..383
 * @param radio 0 or 1
 * @return 0 when queued.
 * @retval -500 port index outside 0..383
 * @retval -504 no radio link open on the port
 * @retval -506 radio neither 0 nor 1 (nothing queued)
 * @retval -508 the send buffer is full
 * @par Threads
 * Any thread (see RFnetGetBaseVersion).
 */
DIRIR_FN(RFnetGetRadioConfig)(int32_t port, int32_t radio) DIRIR_NOEXCEPT;
/**
 * @brief Queues "CR radio parameter=value": changes one setting of a radio.
 * @param port port index 0..383
 * @param radio 0 or 1
 * @param parameter the setting's number
 * @param value its value
 * @return 0 when queued; the reply has kind RFNET_KIND_CR.
 * @retval -500 port index outside 0..383
 * @retval -504 no radio link open on the port
 * @retval -506 radio neither 0 nor 1 (nothing queued)
 * @retval -508 the send buffer is full
 * @par Threads
 * Any thread (see RFnetGetBaseVersion).
 */
DIRIR_FN(RFnetSetRadioConfig)(int32_t port, int32_t radio, int32_t parameter,
                              int32_t value) DIRIR_NOEXCEPT;
/**
 * @brief Parses the reply to the command queued last into the record of its kind.
 *
 * RFNET_KIND_RV: char[RFNET_VERSION_SIZE]; _TM/_TP: RFnetTxReplyRec; _VP:
 * RFnetConfigRec; _RTS: RFnetTermInfoRec; _RRS: RFnetRepInfoRec; _VR:
 * RFnetRadioConfigRec; the other kinds write nothing. Calling it again gives the
 * same result until another command is queued.
 * @param port port index 0..383
 * @param record the record of the pending kind
 * @return the reply kind 1..11.
 * @retval -1 pending, no reply in time, an unrecognised reply, or a null record (nothing written)
 * @retval -500 port index outside 0..383
 * @retval -504 no radio link open on the port
 * @par Threads
 * Any thread (see RFnetGetBaseVersion).
 */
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

/* Status of a transfer in XModemProgress (a negative status is the code
 * that ended it). */
enum XModemStatus {
    XMODEM_STATUS_COMPLETED = 0,
    XMODEM_STATUS_RUNNING = 1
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

/**
 * @brief Sets one of the receiver's parameters for the transfers started from now on.
 * @param port port index 0..127
 * @param type XMODEM_RX_START_NAK_INTERVAL, _BLOCK_WAIT, _QUIET_TIME, _BLOCK_TIME (milliseconds;
 *      65535 never expires, 0 or less at once) or XMODEM_RX_ERROR_LIMIT (errors allowed since the
 *      last good block)
 * @param value the value
 * @return 0.
 * @retval -2 port index outside 0..127
 * @retval -412 type is a sender's parameter or none
 * @par Threads
 * Any thread.
 */
DIRIR_FN(XModemRxConfig)(int32_t port, int32_t type, int32_t value) DIRIR_NOEXCEPT;
/**
 * @brief Starts receiving a file on an open port; returns at once, the blocks are taken on the
 *      library's 50 ms tick.
 *
 * Open the port with ComOpen first. The receiver sends NAKs until the first
 * block comes. The file is written beside fileName and put in place at the EOT;
 * it always ends a multiple of 128 bytes long, the sender's fill bytes included.
 * A failed or aborted reception leaves an existing file as it was. Poll
 * XModemRxStatus until its status is no longer 1.
 * @param port port index 0..127
 * @param fileName the file to write, zero-terminated, at most DIRIR_MAX_FILE_NAME characters
 * @return 0 when the reception runs.
 * @retval -2 port index outside 0..127
 * @retval -400 a transfer of either direction already runs on this port
 * @retval -402 no free tick slot, or the 50 ms beat cannot start
 * @retval -406 the file cannot be created, or its name is null or too long
 * @par Threads
 * Any thread; the line work runs on the tick timer's thread. Nothing else may
 * read the port meanwhile.
 */
DIRIR_FN(XModemRxFileStart)(int32_t port, const char* fileName) DIRIR_NOEXCEPT;
/**
 * @brief Stops the running reception (CAN bytes go to the sender); its status becomes -407.
 * @param port port index 0..127
 * @return 0.
 * @retval -2 port index outside 0..127
 * @retval -401 no reception runs on this port
 * @par Threads
 * Any thread.
 */
DIRIR_FN(XModemRxAbort)(int32_t port) DIRIR_NOEXCEPT;
/**
 * @brief Reports on the port's reception: status 1 running, 0 completed, or the code that ended it
 *      (kept until the next start); blocksReceived.
 * @param port port index 0..127
 * @param progress the record to fill (the sender's fields are 0)
 * @return 0.
 * @retval -2 port index outside 0..127
 * @retval -17 progress is null
 * @par Threads
 * Any thread; never waits.
 */
DIRIR_FN(XModemRxStatus)(int32_t port, XModemProgress* progress) DIRIR_NOEXCEPT;

/**
 * @brief Sets one of the sender's parameters for the transfers started from now on.
 * @param port port index 0..127
 * @param type XMODEM_TX_START_WAIT, XMODEM_TX_ACK_WAIT or XMODEM_TX_EOT_ACK_WAIT (milliseconds;
 *      65535 never expires, 0 or less at once)
 * @param value the value
 * @return 0.
 * @retval -2 port index outside 0..127
 * @retval -412 type is a receiver's parameter or none
 * @par Threads
 * Any thread.
 */
DIRIR_FN(XModemTxConfig)(int32_t port, int32_t type, int32_t value) DIRIR_NOEXCEPT;
/**
 * @brief Starts sending a file on an open port; returns at once, the blocks go on the library's 50
 *      ms tick.
 *
 * The sender waits for the receiver's first NAK (XMODEM_TX_START_WAIT), then
 * sends 128-byte blocks with an 8-bit sum, each up to 11 times; the last block
 * is filled with 0x1A. Poll XModemTxStatus until its status is no longer 1.
 * @param port port index 0..127
 * @param fileName the file to send, zero-terminated, at most DIRIR_MAX_FILE_NAME characters
 * @return 0 when the transmission runs; its outcome (-403, -404, -405, -408 ...) comes in
 *      XModemTxStatus.
 * @retval -2 port index outside 0..127
 * @retval -400 a transfer of either direction already runs on this port
 * @retval -402 no free tick slot, or the 50 ms beat cannot start
 * @retval -406 the file cannot be opened or read, or its name is null or too long
 * @par Threads
 * Any thread; the line work runs on the tick timer's thread.
 */
DIRIR_FN(XModemTxFileStart)(int32_t port, const char* fileName) DIRIR_NOEXCEPT;
/**
 * @brief Stops the running transmission (CAN bytes go to the receiver); its status becomes -407.
 * @param port port index 0..127
 * @return 0.
 * @retval -2 port index outside 0..127
 * @retval -401 no transmission runs on this port
 * @par Threads
 * Any thread.
 */
DIRIR_FN(XModemTxAbort)(int32_t port) DIRIR_NOEXCEPT;
/**
 * @brief Reports on the port's transmission: status 1 running, 0 completed, or the code that ended
 *      it (kept until the next start); blocksTotal and blocksSent.
 * @param port port index 0..127
 * @param progress the record to fill (blocksReceived is 0)
 * @return 0.
 * @retval -2 port index outside 0..127
 * @retval -17 progress is null
 * @par Threads
 * Any thread; never waits.
 */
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

/**
 * @brief Decodes an 8-byte terminal number into a double; the bytes are left as they are.
 * @param number the 8 bytes
 * @param value where the double goes
 * @return 0.
 * @retval -304 a null pointer
 * @par Threads
 * Any thread.
 */
DIRIR_FN(FQVBasicConvToDouble)(unsigned char* number, double* value) DIRIR_NOEXCEPT;
/**
 * @brief Encodes a double as an 8-byte terminal number.
 *
 * NaN, zero and magnitudes below 256^-65 give eight zero bytes; magnitudes of
 * 256^63 or more (infinities included) give the largest magnitude with the
 * value's sign.
 * @param value the number
 * @param number room for 8 bytes
 * @return 0.
 * @retval -304 number is null
 * @par Threads
 * Any thread.
 */
DIRIR_FN(FQVBasicConvFromDouble)(double value, unsigned char* number) DIRIR_NOEXCEPT;

/**
 * @brief Data file to the terminals' comma-separated ASCII: one record per line, text fields in
 *      double quotes as stored (quotes not escaped, padding kept), 0x1A after the last record.
 *
 * For a file other programs read, use FQVBasicConvToCsv. The destination is
 * written beside itself and put in place only on success.
 * @param dataFileName the terminal data file
 * @param asciiFileName the file to write
 * @param terminator an FQVBasicTerminator: FQV_TERM_CRLF, _CR, _LF or _NONE (any other value:
 *      nothing between records)
 * @return 0.
 * @retval -300 a file cannot be opened, read or written, a name is null or too long, or the
 *      destination is the source
 * @retval -301 the source is not a data file
 * @par Threads
 * Any thread; two conversions may run at once on different files.
 */
DIRIR_FN(FQVBasicConvToAsc)(const char* dataFileName, const char* asciiFileName,
                            int32_t terminator) DIRIR_NOEXCEPT;
/**
 * @brief Comma-separated ASCII to a data file of the layout's fields (1..10).
 *
 * Text fields are cut or padded with blanks to their width; numbers and
 * integers are read as the C locale writes them.
 * @param asciiFileName the ASCII file
 * @param dataFileName the data file to write (beside itself, put in place only on success)
 * @param fields the layout: count 1..10, each entry's type (FQV_FIELD_...) and, for text, width
 * @return 0.
 * @retval -300 a file cannot be opened, read or written, or a name is null or too long
 * @retval -301 the ASCII source is malformed (an incomplete record, a text too long)
 * @retval -302 the layout has no fields or more than 10
 * @retval -303 more than 65535 records
 * @retval -304 fields is null or has an unknown type
 * @par Threads
 * Any thread.
 */
DIRIR_FN(FQVBasicConvFromAsc)(const char* asciiFileName, const char* dataFileName,
                              const FieldLayout* fields) DIRIR_NOEXCEPT;
/**
 * @brief Data file to a dBase III table.
 *
 * columns null (or count 0) gives the default columns (CAMPO1.., integers
 * N 5.0, numbers N 12.2, texts C of their width); otherwise one entry per field
 * with the column's name, type 'C' or 'N', width and decimals.
 * @param dataFileName the terminal data file
 * @param dbfFileName the table to write (beside itself, put in place only on success)
 * @param columns the columns, or null
 * @return 0.
 * @retval -300 a file cannot be opened, read or written, a name is null or too long, or the
 *      destination is the source
 * @retval -301 the source is not a data file
 * @retval -304 the columns do not match the file's fields, or a field type has no column type
 * @par Threads
 * Any thread.
 */
DIRIR_FN(FQVBasicConvToDBF)(const char* dataFileName, const char* dbfFileName,
                            const FieldLayout* columns) DIRIR_NOEXCEPT;
/**
 * @brief dBase III table to a data file; fields null (or count 0) takes the fields from the
 *      columns.
 * @param dbfFileName the table
 * @param dataFileName the data file to write (beside itself, put in place only on success)
 * @param fields the layout, one entry per column, or null
 * @return 0.
 * @retval -300 a file cannot be opened, read or written, the source is not a DBF, or a name is null
 *      or too long
 * @retval -302 more than 10 columns
 * @retval -303 more than 65000 records
 * @retval -304 the layout does not match the columns, or the table ends before a record
 * @par Threads
 * Any thread.
 */
DIRIR_FN(FQVBasicConvFromDBF)(const char* dbfFileName, const char* dataFileName,
                              const FieldLayout* fields) DIRIR_NOEXCEPT;
/**
 * @brief Data file to fixed-width text: one record per line, the fields' texts side by side, 0x1A
 *      after the last record.
 * @param dataFileName the terminal data file
 * @param textFileName the file to write (beside itself, put in place only on success)
 * @param terminator an FQVBasicTerminator (FQV_TERM_CRLF, _CR, _LF, _NONE)
 * @return 0.
 * @retval -300 a file cannot be opened, read or written, a name is null or too long, or the
 *      destination is the source
 * @retval -301 the source is not a data file
 * @par Threads
 * Any thread.
 */
DIRIR_FN(FQVBasicConvToText)(const char* dataFileName, const char* textFileName,
                             int32_t terminator) DIRIR_NOEXCEPT;
/**
 * @brief Fixed-width text to a data file of text fields (1..10, all of type 4).
 * @param textFileName the text file
 * @param dataFileName the data file to write (beside itself, put in place only on success)
 * @param fields the layout: count 1..10, every entry FQV_FIELD_TEXT with its width
 * @return 0.
 * @retval -300 a file cannot be opened, read or written, or a name is null or too long
 * @retval -301 the layout holds a field that is not text, or the source is malformed
 * @retval -302 the layout has no fields or more than 10
 * @retval -303 more than 65535 records
 * @retval -304 fields is null
 * @par Threads
 * Any thread.
 */
DIRIR_FN(FQVBasicConvFromText)(const char* textFileName, const char* dataFileName,
                               const FieldLayout* fields) DIRIR_NOEXCEPT;

/* ======================================================================
 * Extensions: device binding and the progress-dialog handler
 * ====================================================================== */

/**
 * @brief Binds a port index to a device path in place of its default device.
 *
 * POSIX build: in place of /dev/ttySn, n the port index (for example
 * /dev/ttyUSB0 or a pty); Windows build: in place of COMn, n = port + 1. An empty path restores the
 * default. The binding survives ComClose.
 * @param port port index 0..383
 * @param path the device, at most 255 characters; "" for the default
 * @return 0 when stored.
 * @retval -2 port index outside 0..383
 * @retval -10 the port is open
 * @retval -17 path is null or longer than 255 characters
 * @par Threads
 * Any thread, while nothing else uses the index.
 */
DIRIR_FN(ComSetDevice)(int32_t port, const char* path) DIRIR_NOEXCEPT;

/**
 * @brief Why the port's last ComOpen failed, in the system's terms, so a host can tell a missing
 *      device from a busy or a forbidden one.
 *
 * The code is errno on POSIX, GetLastError / WSAGetLastError on Windows. When
 * buffer is not null the system's text for it ("" for 0) is written there: at
 * most size bytes with the NUL, cut to fit.
 * @param port port index 0..383
 * @param buffer room for the text, or null
 * @param size bytes of buffer, the NUL included
 * @return the system's error code; 0 when the last open succeeded, none was tried, or it failed
 *      without a system error (a queue size out of range).
 * @retval -2 port index outside 0..383
 * @par Threads
 * Any thread.
 */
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
/* The two dialog templates (QVnetmDialogEvent's templateId). */
enum QVnetmDialogTemplate {
    QVNETM_DIALOG_RECEPTION = 101,
    QVNETM_DIALOG_TRANSMISSION = 102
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

/**
 * @brief Installs the handler told of the blocking transfers' progress dialogs (null removes it).
 *
 * An installed handler is called on the transfer's thread: when a dialog is
 * created (QVNETM_DIALOG_CREATED), for every text a control shows
 * (QVNETM_DIALOG_TEXT; control 0 is the caption, in Windows-1252; numbers are
 * unsigned decimals), when it is shown, once per block to handle pending input
 * (QVNETM_DIALOG_INPUT: its answer QVNETM_DIALOG_PRESS_ABORT or _PRESS_ESC stops
 * the transfer), and when it is destroyed. On Windows the real dialog is shown
 * as well; on POSIX the handler is the only view.
 * @param handler the handler, or null
 * @param context passed to every call of the handler
 * @return 0.
 * @par Threads
 * Any thread; the handler applies to every blocking transfer of the process
 * from then on.
 */
DIRIR_FN(QVnetmSetDialogHandler)(QVnetmDialogHandler handler, void* context) DIRIR_NOEXCEPT;

/* ======================================================================
 * Extensions: waiting for received messages, and the clean CSV
 * ====================================================================== */

/**
 * @brief Sleeps until the master's receive buffer holds a message or milliseconds pass, without
 *      polling.
 *
 * Storing an answer and closing the master wake it. A message already waiting
 * returns at once; it stays in the buffer for QVnetmRxMsg. Each of several
 * waiters is told of the same message, and only one of them can take it.
 * @param port port index 0..383
 * @param milliseconds the limit; -1 waits without one, 0 only looks
 * @return 1 when a message is waiting, 0 when the limit passed with none.
 * @retval -2 port index outside 0..383
 * @retval -105 no master open on the port, or it was closed during the wait (the wait then ends at
 *      once)
 * @retval -124 milliseconds below -1
 * @par Threads
 * Any thread; several threads may wait at once.
 */
DIRIR_FN(QVnetmWaitRx)(int32_t port, int32_t milliseconds) DIRIR_NOEXCEPT;

/**
 * @brief Sleeps until the radio link's receive buffer holds a text (a terminal's message or a
 *      base-station event) or milliseconds pass, without polling.
 *
 * A text already waiting returns at once; it stays for RFnetRxMsg. Replies to
 * commands do not wake it (they go to RFnetWaitResult).
 * @param port port index 0..383
 * @param milliseconds the limit; -1 waits without one, 0 only looks
 * @return 1 when a text is waiting, 0 when the limit passed with none.
 * @retval -500 port index outside 0..383
 * @retval -504 no radio link open on the port, or it was closed during the wait
 * @retval -519 milliseconds below -1
 * @par Threads
 * Any thread; several threads may wait at once.
 */
DIRIR_FN(RFnetWaitRx)(int32_t port, int32_t milliseconds) DIRIR_NOEXCEPT;

/**
 * @brief Data file to a clean CSV (RFC 4180) that spreadsheets, Python's csv and GDAL read as it
 *      is.
 *
 * UTF-8, text fields decoded from Windows-1252; a header row of the names'
 * entry names (null names, or an empty name: field_1..field_N); fields
 * separated by commas, a field holding a comma, a double quote, CR or LF in
 * double quotes with each quote doubled; CR LF after every record; text fields
 * without their trailing blanks and NULs (a NUL inside a text is dropped);
 * integers in decimal; numbers as the shortest decimal that reads back as the
 * same double; no 0x1A end mark. Written beside the destination and put in
 * place only on success.
 * @param dataFileName the terminal data file
 * @param csvFileName the CSV to write
 * @param names a layout whose entries name the columns (only count and names are read), or null
 * @return 0.
 * @retval -300 a file cannot be opened, read or written (a missing source leaves no destination
 *      behind), a name is null or too long, or the destination is the source
 * @retval -301 the source is not a data file
 * @retval -304 names' count differs from the file's field count
 * @par Threads
 * Any thread.
 */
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

/**
 * @brief Writes a short English sentence for a result code of a family into buffer.
 *
 * 0 and positive results read as success (an RFnet reply kind or XMODEM's
 * "running" by name). The line families' calls pass the port layer's codes
 * through, so those read too; codes -2 and -17 read differently per family, and
 * DIRIR_FAMILY_ANY words a shared code for every family that has it.
 * @param family a DIRirResultFamily: DIRIR_FAMILY_ANY, _COM, _NETM, _RFNET, _XMODEM or _CONV
 * @param code the result to word
 * @param buffer where the sentence goes
 * @param size bytes of buffer, the NUL included
 * @return the sentence's length.
 * @retval -600 buffer is null or size below 1: nothing written
 * @retval -601 the sentence was cut to size - 1 characters
 * @retval -602 family unknown: "" written
 * @retval -603 not a documented code of the family: a sentence saying so is written
 * @par Threads
 * Any thread.
 */
DIRIR_FN(DIRirResultText)(int32_t family, int32_t code, char* buffer,
                          int32_t size) DIRIR_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* DIRIR32_H */
