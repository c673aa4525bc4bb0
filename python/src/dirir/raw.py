# SPDX-FileCopyrightText: the DIRir32 contributors
# SPDX-License-Identifier: MIT
"""Every export of the library, declared once from the header's types.

Each name here is the C function itself (a ``ctypes`` function pointer with
its ``argtypes`` and ``restype`` set from the annotations below), so a call
costs no Python frame of its own and releases the GIL while the library runs.
Records and constants carry the header's names. Use the classes of
:mod:`dirir` unless you need a call they do not offer::

    >>> import ctypes
    >>> from dirir import raw
    >>> buffer = ctypes.create_string_buffer(14)
    >>> raw.QVComVersion(buffer), buffer.value
    (14, b'DIRir32 v2.36')

An export the loaded library lacks (an older build) is still declared:
calling it raises :class:`dirir.Error` naming it.
"""

from __future__ import annotations

import ctypes
from typing import Any, Callable, Dict, TypeVar, get_type_hints

from typing import Annotated

from . import _library

_lib = _library.handle()

# The header's argument types. Integers are passed as Python ints, strings as
# bytes (or None for a null pointer), pointers as ctypes objects or byref().
Int32 = Annotated[int, ctypes.c_int32]
UInt32 = Annotated[int, ctypes.c_uint32]
Double = Annotated[float, ctypes.c_double]
CharP = Annotated["bytes | None", ctypes.c_char_p]
Pointer = Annotated[Any, ctypes.c_void_p]


# ---- records (byte for byte as in the header) ----------------------------


class NetmTermInfo(ctypes.Structure):
    """Per-terminal statistics of ``QVnetmTermInfo``: eleven words, 44 bytes."""

    _pack_ = 4
    _fields_ = [
        ("lastResult", ctypes.c_int32),
        ("lastAttempt", ctypes.c_int32),
        ("lineErrors", ctypes.c_int32),
        ("pollValue", ctypes.c_int32),
        ("polls", ctypes.c_int32),
        ("transactions", ctypes.c_int32),
        ("bytesSent", ctypes.c_int32),
        ("dataAnswers", ctypes.c_int32),
        ("bytesReceived", ctypes.c_int32),
        ("failures", ctypes.c_int32),
        ("retries", ctypes.c_int32),
    ]


class NetmTransferInfo(ctypes.Structure):
    """Filled by ``QVnetmTransferStatus`` (started transfers only)."""

    _pack_ = 4
    _fields_ = [
        ("active", ctypes.c_int32),
        ("kind", ctypes.c_int32),
        ("terminal", ctypes.c_int32),
        ("result", ctypes.c_int32),
        ("totalBlocks", ctypes.c_int32),
        ("blocksDone", ctypes.c_int32),
        ("blocksDone2", ctypes.c_int32),
        ("blocksDone3", ctypes.c_int32),
    ]


class XModemProgress(ctypes.Structure):
    """Filled by ``XModemRxStatus`` and ``XModemTxStatus``."""

    _pack_ = 4
    _fields_ = [
        ("status", ctypes.c_int32),
        ("blocksTotal", ctypes.c_int32),
        ("blocksSent", ctypes.c_int32),
        ("blocksReceived", ctypes.c_int32),
    ]


class FieldLayoutEntry(ctypes.Structure):
    """One field of a data file (or one DBF column), 14 bytes."""

    _pack_ = 1
    _fields_ = [
        ("name", ctypes.c_char * 11),
        ("type", ctypes.c_ubyte),
        ("width", ctypes.c_ubyte),
        ("decimals", ctypes.c_ubyte),
    ]


class FieldLayout(ctypes.Structure):
    """Byte 0 the field count, then up to 28 entries."""

    _pack_ = 1
    _fields_ = [("count", ctypes.c_ubyte), ("entries", FieldLayoutEntry * 28)]


class RFnetConfigRec(ctypes.Structure):
    """Result of "VP" (``RFNET_KIND_VP``)."""

    _fields_ = [
        (name, ctypes.c_int32)
        for name in (
            "spare", "rate", "rxSize", "txSize", "NetId", "TxRetries", "TimeoutAck",
            "TimeoutPong", "Radio0", "Radio1", "HostMode", "HostEcho", "HostProt", "HostRate",
            "HostTimeout", "HostRetries", "NetRetries", "NetTimeout", "NetRate", "Repeat",
            "DebugFlags", "Switches",
        )
    ]


class RFnetTermInfoRec(ctypes.Structure):
    """Result of "RTS" (``RFNET_KIND_RTS``)."""

    _fields_ = [
        (name, ctypes.c_int32)
        for name in (
            "number", "value1", "value2", "value3", "value4", "value5", "value6", "bits",
            "value7", "value8", "value9", "value10",
        )
    ]


class RFnetRepInfoRec(ctypes.Structure):
    """Result of "RRS" (``RFNET_KIND_RRS``)."""

    _fields_ = [
        (name, ctypes.c_int32)
        for name in (
            "number", "value1", "value2", "value3", "value4", "value5", "value6", "value7",
            "last",
        )
    ]


class RFnetRadioConfigRec(ctypes.Structure):
    """Result of "VR" (``RFNET_KIND_VR``)."""

    _fields_ = [("radio", ctypes.c_int32)] + [
        (f"param{i}", ctypes.c_int32) for i in range(1, 9)
    ]


class RFnetTxReplyRec(ctypes.Structure):
    """Result of "TM" and "TP"."""

    _fields_ = [("terminal", ctypes.c_int32), ("ref", ctypes.c_uint8)]


RFNET_MSG_DATA_SIZE = 131
RFNET_VERSION_SIZE = 510


class RFnetRxMsgRec(ctypes.Structure):
    """A text taken by ``RFnetRxMsg``."""

    _fields_ = [
        ("kind", ctypes.c_int32),
        ("terminal", ctypes.c_int32),
        ("info", ctypes.c_int32),
        ("event", ctypes.c_int32),
        ("extra", ctypes.c_int32),
        ("count", ctypes.c_int32),
        ("data", ctypes.c_uint8 * RFNET_MSG_DATA_SIZE),
    ]


class QVnetmDialogEvent(ctypes.Structure):
    """What a progress-dialog handler is told."""

    _fields_ = [
        ("kind", ctypes.c_int32),
        ("dialog", ctypes.c_void_p),
        ("templateId", ctypes.c_int32),
        ("port", ctypes.c_int32),
        ("control", ctypes.c_int32),
        ("text", ctypes.c_char_p),
    ]


#: ``int32_t handler(void* context, const QVnetmDialogEvent* event)``.
QVnetmDialogHandler = _library.FUNCTYPE(
    ctypes.c_int32, ctypes.c_void_p, ctypes.POINTER(QVnetmDialogEvent)
)
DialogHandlerP = Annotated[Any, QVnetmDialogHandler]

# ---- constants -----------------------------------------------------------

COM_PORT_COUNT = 384
COM_ADDRESS_TCP = 10
COM_CFG_OPEN = 1
COM_ERR_DEVICE, COM_ERR_PORT_OPEN, COM_ERR_NOT_OPEN, COM_ERR_NO_DATA = -2, -10, -11, -14
XMODEM_PORT_COUNT = 128
XMODEM_TX_START_WAIT, XMODEM_TX_ACK_WAIT, XMODEM_TX_EOT_ACK_WAIT = 1, 2, 3
XMODEM_RX_START_NAK_INTERVAL, XMODEM_RX_BLOCK_WAIT, XMODEM_RX_QUIET_TIME = 4, 5, 6
XMODEM_RX_BLOCK_TIME, XMODEM_RX_ERROR_LIMIT = 7, 8
XMODEM_ERR_ABORTED = -407
NETM_NOT_OPEN, NETM_RX_EMPTY, NETM_NO_ANSWER, NETM_WAIT_TIMEOUT = -105, -110, -112, -123
NETM_TRANSFER_ABORTED = -206
RFNET_NO_REPLY, RFNET_BAD_TEXT, RFNET_ERR_NOT_OPEN, RFNET_ERR_RX_EMPTY = -1, -4, -504, -509
QVNETM_DIALOG_CREATED, QVNETM_DIALOG_TEXT, QVNETM_DIALOG_SHOWN = 1, 2, 3
QVNETM_DIALOG_INPUT, QVNETM_DIALOG_DESTROYED = 4, 5
QVNETM_DIALOG_NO_INPUT, QVNETM_DIALOG_PRESS_ABORT = 0, 1
QVNETM_DIALOG_RX_BLOCKS, QVNETM_DIALOG_TX_BLOCKS, QVNETM_DIALOG_TX_TOTAL = 1001, 1002, 1004
DIRIR_FAMILY_ANY, DIRIR_FAMILY_COM, DIRIR_FAMILY_NETM = 0, 1, 2
DIRIR_FAMILY_RFNET, DIRIR_FAMILY_XMODEM, DIRIR_FAMILY_CONV = 3, 4, 5
FQV_FIELD_INTEGER, FQV_FIELD_NUMBER, FQV_FIELD_TEXT = 1, 2, 4
FQV_TERM_CRLF, FQV_TERM_CR, FQV_TERM_LF, FQV_TERM_NONE = 0, 1, 2, 3

# ---- the exports ---------------------------------------------------------

F = TypeVar("F", bound=Callable[..., int])

#: Exports the loaded library lacks (declared, not callable).
missing: Dict[str, str] = {}


class Declaration(Exception):
    """The body of a declaration below: never run, the export replaces it."""


class MissingExport(NotImplementedError):
    """Raised by a declared export the loaded library does not have."""


def _export(declaration: F) -> F:
    """Binds the export named like ``declaration`` with the ctypes types of its annotations."""
    name = declaration.__name__
    hints = get_type_hints(declaration, include_extras=True)
    ctype = {k: v.__metadata__[0] for k, v in hints.items()}
    restype = ctype.pop("return")
    try:
        function = getattr(_lib, name)
    except AttributeError:
        missing[name] = name

        def absent(*_args: Any) -> int:
            raise MissingExport(f"the loaded DIRir32 library has no {name} (an older build)")

        absent.__name__ = name
        return absent  # type: ignore[return-value]
    function.argtypes = list(ctype.values())
    function.restype = restype
    return function  # type: ignore[no-any-return]


# Library version
@_export
def QVComVersion(buffer: Pointer) -> Int32: raise Declaration


# Port layer
@_export
def ComOpen(port: Int32, rate: Int32, dataBits: Int32, stopBits: Int32, parity: Int32,
            txFlow: Int32, rxFlow: Int32, txQueueSize: Int32, rxQueueSize: Int32) -> Int32: raise Declaration
@_export
def ComConfig(port: Int32, rate: Int32, dataBits: Int32, stopBits: Int32, parity: Int32,
              txFlow: Int32, rxFlow: Int32) -> Int32: raise Declaration
@_export
def ComClose(port: Int32) -> Int32: raise Declaration
@_export
def ComGetConfig(port: Int32, item: Int32) -> Int32: raise Declaration
@_export
def ComGetnRx(port: Int32) -> Int32: raise Declaration
@_export
def ComGetnTx(port: Int32) -> Int32: raise Declaration
@_export
def ComGetfRx(port: Int32) -> Int32: raise Declaration
@_export
def ComGetfTx(port: Int32) -> Int32: raise Declaration
@_export
def ComGetErrors(port: Int32) -> Int32: raise Declaration
@_export
def ComClearErrors(port: Int32) -> Int32: raise Declaration
@_export
def ComClearRxBuffer(port: Int32) -> Int32: raise Declaration
@_export
def ComClearTxBuffer(port: Int32) -> Int32: raise Declaration
@_export
def ComClearTxRx(port: Int32) -> Int32: raise Declaration
@_export
def ComRxChar(port: Int32) -> Int32: raise Declaration
@_export
def ComRxData(port: Int32, buffer: Pointer, length: Int32) -> Int32: raise Declaration
@_export
def ComTxChar(port: Int32, character: Int32) -> Int32: raise Declaration
@_export
def ComTxData(port: Int32, buffer: CharP, length: Int32) -> Int32: raise Declaration
@_export
def ComGetCTS(port: Int32) -> Int32: raise Declaration
@_export
def ComGetDSR(port: Int32) -> Int32: raise Declaration
@_export
def ComGetRI(port: Int32) -> Int32: raise Declaration
@_export
def ComGetDCD(port: Int32) -> Int32: raise Declaration
@_export
def ComSetDTR(port: Int32, state: Int32) -> Int32: raise Declaration
@_export
def ComSetRTS(port: Int32, state: Int32) -> Int32: raise Declaration
@_export
def ComSetBREAK(port: Int32, state: Int32) -> Int32: raise Declaration
@_export
def ComSetAddress(port: Int32, addressKind: Int32, address: CharP, tcpPort: Int32) -> Int32: raise Declaration


# Network master
@_export
def QVnetmOpen(port: Int32, rate: Int32, sendBufferSize: Int32, receiveBufferSize: Int32,
               networkType: Int32, tryLimit: Int32) -> Int32: raise Declaration
@_export
def QVnetmClose(port: Int32) -> Int32: raise Declaration
@_export
def QVnetmComStatus(port: Int32) -> Int32: raise Declaration
@_export
def QVnetmComError(port: Int32) -> Int32: raise Declaration
@_export
def QVnetmTxMsg(port: Int32, terminal: Int32, data: CharP, length: Int32) -> Int32: raise Declaration
@_export
def QVnetmTxMsgPoll(port: Int32, terminal: Int32) -> Int32: raise Declaration
@_export
def QVnetmTxMsgAttention(port: Int32, terminal: Int32) -> Int32: raise Declaration
@_export
def QVnetmTxMsgStatus(port: Int32, terminal: Int32) -> Int32: raise Declaration
@_export
def QVnetmTxBufCount(port: Int32) -> Int32: raise Declaration
@_export
def QVnetmTxBufBytes(port: Int32) -> Int32: raise Declaration
@_export
def QVnetmTxBufFree(port: Int32) -> Int32: raise Declaration
@_export
def QVnetmTxBufClear(port: Int32) -> Int32: raise Declaration
@_export
def QVnetmRxMsgBytes(port: Int32) -> Int32: raise Declaration
@_export
def QVnetmRxMsg(port: Int32, buffer: Pointer) -> Int32: raise Declaration
@_export
def QVnetmRxBufCount(port: Int32) -> Int32: raise Declaration
@_export
def QVnetmRxBufBytes(port: Int32) -> Int32: raise Declaration
@_export
def QVnetmRxBufFree(port: Int32) -> Int32: raise Declaration
@_export
def QVnetmRxBufClear(port: Int32) -> Int32: raise Declaration
@_export
def QVnetmPollStart(port: Int32, interval: Int32) -> Int32: raise Declaration
@_export
def QVnetmPollStop(port: Int32) -> Int32: raise Declaration
@_export
def QVnetmPollTerm(port: Int32, terminal: Int32, weight: Int32) -> Int32: raise Declaration
@_export
def QVnetmTermInfo(port: Int32, terminal: Int32, info: Pointer) -> Int32: raise Declaration
@_export
def QVnetmTermInfoClear(port: Int32, terminal: Int32) -> Int32: raise Declaration
@_export
def QVnetmTermStat(port: Int32, terminal: Int32, item: Int32) -> Int32: raise Declaration
@_export
def QVnetmGetConfig(port: Int32, item: Int32, terminal: Int32) -> Int32: raise Declaration
@_export
def QVnetmSetTimeout(port: Int32, which: Int32, milliseconds: Int32) -> Int32: raise Declaration
@_export
def QVnetmWaitCom(port: Int32) -> Int32: raise Declaration
@_export
def QVnetmRemote(window: Pointer, port: Int32, terminal: Int32, on: Int32) -> Int32: raise Declaration
@_export
def QVnetmTxClock(window: Pointer, port: Int32, terminal: Int32) -> Int32: raise Declaration
@_export
def QVnetmTxCmd(window: Pointer, port: Int32, terminal: Int32, command: CharP) -> Int32: raise Declaration
@_export
def QVnetmWaitRx(port: Int32, milliseconds: Int32) -> Int32: raise Declaration


# Network master transfers
@_export
def QVnetmTxProg(window: Pointer, port: Int32, terminal: Int32, fileName: CharP) -> Int32: raise Declaration
@_export
def QVnetmTxFile(window: Pointer, port: Int32, terminal: Int32, fileName: CharP,
                 fileNumber: UInt32) -> Int32: raise Declaration
@_export
def QVnetmRxProg(window: Pointer, port: Int32, terminal: Int32, fileName: CharP) -> Int32: raise Declaration
@_export
def QVnetmRxFile(window: Pointer, port: Int32, terminal: Int32, fileName: CharP,
                 fileNumber: UInt32) -> Int32: raise Declaration
@_export
def QVnetmTxProgStart(port: Int32, terminal: Int32, fileName: CharP, display: CharP) -> Int32: raise Declaration
@_export
def QVnetmTxFileStart(port: Int32, terminal: Int32, fileName: CharP, fileNumber: UInt32,
                      display: CharP) -> Int32: raise Declaration
@_export
def QVnetmRxProgStart(port: Int32, terminal: Int32, fileName: CharP, display: CharP) -> Int32: raise Declaration
@_export
def QVnetmRxFileStart(port: Int32, terminal: Int32, fileName: CharP, fileNumber: UInt32,
                      display: CharP) -> Int32: raise Declaration
@_export
def QVnetmTxProgAbort(port: Int32) -> Int32: raise Declaration
@_export
def QVnetmTxFileAbort(port: Int32) -> Int32: raise Declaration
@_export
def QVnetmRxProgAbort(port: Int32) -> Int32: raise Declaration
@_export
def QVnetmRxFileAbort(port: Int32) -> Int32: raise Declaration
@_export
def QVnetmTransferStatus(port: Int32, info: Pointer) -> Int32: raise Declaration


# Radio network client
@_export
def RFnetOpen(port: Int32, rate: Int32, txSize: Int32, rxSize: Int32, txLimit: Int32) -> Int32: raise Declaration
@_export
def RFnetClose(port: Int32) -> Int32: raise Declaration
@_export
def RFnetGetBaseVersion(port: Int32) -> Int32: raise Declaration
@_export
def RFnetWaitResult(port: Int32) -> Int32: raise Declaration
@_export
def RFnetTxMsg(port: Int32, terminal: Int32, data: CharP, length: Int32) -> Int32: raise Declaration
@_export
def RFnetTxPing(port: Int32, terminal: Int32, data: CharP, length: Int32) -> Int32: raise Declaration
@_export
def RFnetRxMsg(port: Int32, message: Pointer) -> Int32: raise Declaration
@_export
def RFnetRxMsgBytes(port: Int32) -> Int32: raise Declaration
@_export
def RFnetTxBufCount(port: Int32) -> Int32: raise Declaration
@_export
def RFnetRxBufCount(port: Int32) -> Int32: raise Declaration
@_export
def RFnetTxBufBytes(port: Int32) -> Int32: raise Declaration
@_export
def RFnetRxBufBytes(port: Int32) -> Int32: raise Declaration
@_export
def RFnetTxBufFree(port: Int32) -> Int32: raise Declaration
@_export
def RFnetRxBufFree(port: Int32) -> Int32: raise Declaration
@_export
def RFnetTxBufClear(port: Int32) -> Int32: raise Declaration
@_export
def RFnetRxBufClear(port: Int32) -> Int32: raise Declaration
@_export
def RFnetTermInfo(port: Int32, terminal: Int32) -> Int32: raise Declaration
@_export
def RFnetTermInfoClear(port: Int32, terminal: Int32) -> Int32: raise Declaration
@_export
def RFnetRepInfo(port: Int32, repeater: Int32) -> Int32: raise Declaration
@_export
def RFnetRepInfoClear(port: Int32, repeater: Int32) -> Int32: raise Declaration
@_export
def RFnetSetConfig(port: Int32, key: Int32, value: Int32) -> Int32: raise Declaration
@_export
def RFnetGetConfig(port: Int32) -> Int32: raise Declaration
@_export
def RFnetGetRadioConfig(port: Int32, radio: Int32) -> Int32: raise Declaration
@_export
def RFnetSetRadioConfig(port: Int32, radio: Int32, parameter: Int32, value: Int32) -> Int32: raise Declaration
@_export
def RFnetGetResult(port: Int32, record: Pointer) -> Int32: raise Declaration
@_export
def RFnetWaitRx(port: Int32, milliseconds: Int32) -> Int32: raise Declaration


# XMODEM
@_export
def XModemRxConfig(port: Int32, type: Int32, value: Int32) -> Int32: raise Declaration
@_export
def XModemRxFileStart(port: Int32, fileName: CharP) -> Int32: raise Declaration
@_export
def XModemRxAbort(port: Int32) -> Int32: raise Declaration
@_export
def XModemRxStatus(port: Int32, progress: Pointer) -> Int32: raise Declaration
@_export
def XModemTxConfig(port: Int32, type: Int32, value: Int32) -> Int32: raise Declaration
@_export
def XModemTxFileStart(port: Int32, fileName: CharP) -> Int32: raise Declaration
@_export
def XModemTxAbort(port: Int32) -> Int32: raise Declaration
@_export
def XModemTxStatus(port: Int32, progress: Pointer) -> Int32: raise Declaration


# Data-file conversion
@_export
def FQVBasicConvToDouble(number: Pointer, value: Pointer) -> Int32: raise Declaration
@_export
def FQVBasicConvFromDouble(value: Double, number: Pointer) -> Int32: raise Declaration
@_export
def FQVBasicConvToAsc(dataFileName: CharP, asciiFileName: CharP, terminator: Int32) -> Int32: raise Declaration
@_export
def FQVBasicConvFromAsc(asciiFileName: CharP, dataFileName: CharP, fields: Pointer) -> Int32: raise Declaration
@_export
def FQVBasicConvToDBF(dataFileName: CharP, dbfFileName: CharP, columns: Pointer) -> Int32: raise Declaration
@_export
def FQVBasicConvFromDBF(dbfFileName: CharP, dataFileName: CharP, fields: Pointer) -> Int32: raise Declaration
@_export
def FQVBasicConvToText(dataFileName: CharP, textFileName: CharP, terminator: Int32) -> Int32: raise Declaration
@_export
def FQVBasicConvFromText(textFileName: CharP, dataFileName: CharP, fields: Pointer) -> Int32: raise Declaration
@_export
def FQVBasicConvToCsv(dataFileName: CharP, csvFileName: CharP, names: Pointer) -> Int32: raise Declaration


# Extensions
@_export
def ComSetDevice(port: Int32, path: CharP) -> Int32: raise Declaration
@_export
def ComLastOpenError(port: Int32, buffer: Pointer, size: Int32) -> Int32: raise Declaration
@_export
def QVnetmSetDialogHandler(handler: DialogHandlerP, context: Pointer) -> Int32: raise Declaration
@_export
def DIRirResultText(family: Int32, code: Int32, buffer: Pointer, size: Int32) -> Int32: raise Declaration
