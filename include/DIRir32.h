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
 * Lengths count modulo 65536; a character sends its low 8 bits. */

#define COM_PORT_COUNT 384

/* Result codes of the port layer. */
enum ComResult {
    COM_OK = 0,
    COM_ERR_DEVICE = -2,       /* bad port index; device cannot be opened or set; status query failed */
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
    COM_ERR_SOCKET = -24       /* a socket call failed; ComGetErrors gives its errno */
};

/* Line-error flags of ComGetErrors on a serial port (they collect until
 * ComClearErrors). On a TCP port ComGetErrors returns the errno of the last
 * failed socket call instead. */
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

/* Purges: drop what has arrived, what waits to be sent, or both. */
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

/* (conversion declarations) */

/* ======================================================================
 * Extensions: device binding and the progress-dialog handler
 * ====================================================================== */

/* POSIX build: binds port index n to a device path in place of the default
 * /dev/ttyS<n> (for example /dev/ttyUSB0 or a pty). An empty path restores
 * the default. -2 bad index, -10 port open, -17 null path or longer than
 * 255 characters, 0 stored. */
DIRIR_FN(ComSetDevice)(int32_t port, const char* path) DIRIR_NOEXCEPT;

/* (extension declarations) */

#ifdef __cplusplus
}
#endif

#endif /* DIRIR32_H */
