# SPDX-FileCopyrightText: the DIRir32 contributors
# SPDX-License-Identifier: MIT
"""XMODEM (checksum, 128-byte blocks) over a :class:`dirir.Port`.

::

    with dirir.Port("/dev/ttyUSB0", rate=115200) as port:
        dirir.xmodem.send(port, "firmware.bin", progress=lambda done, total: print(done, total))

    with dirir.Port(tcp="127.0.0.1:4001") as port:
        blocks = dirir.xmodem.receive(port, "upload.bin")

The port's index must be 0..127 (a :class:`dirir.Port` takes the lowest free
one, so this holds unless you chose another). The library moves the blocks
on a thread of its own as they arrive; this module looks at the status once
per 50 ms beat (the pace of the library's own time-outs) and sleeps between.
Ctrl-C or a progress callback returning False aborts the transfer (the peer
gets the cancel burst) and no file is left half-written.
"""

from __future__ import annotations

import ctypes
import os
import time
from typing import Callable, Dict, Optional

from . import errors, raw
from ._line import PathLike
from ._progress import Progress
from .port import Port

_XM = raw.DIRIR_FAMILY_XMODEM
_BEAT_S = 0.05
# After an abort the transfer ends at the next beat; wait a few for it.
_ABORT_WAIT_S = 1.0


def _configure(configure: Callable[[int, int, int], int], index: int,
               settings: Dict[int, Optional[int]]) -> None:
    for kind, value in settings.items():
        if value is not None:
            errors.check(_XM, configure(index, kind, int(value)), configure.__name__)


def _follow(index: int, status: Callable[[int, object], int],
            abort: Callable[[int], int], sending: bool, progress: Optional[Progress]) -> int:
    record = raw.XModemProgress()
    last = -1

    def read() -> tuple[int, int, Optional[int]]:
        errors.check(_XM, status(index, ctypes.byref(record)), status.__name__)
        if sending:
            return record.status, record.blocksSent, record.blocksTotal
        return record.status, record.blocksReceived, None

    def stop() -> None:
        abort(index)
        deadline = time.monotonic() + _ABORT_WAIT_S
        while read()[0] == 1 and time.monotonic() < deadline:
            time.sleep(_BEAT_S)

    try:
        while True:
            state, done, total = read()
            if done != last and progress is not None:
                last = done
                if progress(done, total) is False:
                    stop()
                    state, done, total = read()
            if state != 1:
                break
            time.sleep(_BEAT_S)
    except BaseException:
        stop()
        raise
    errors.check(_XM, state, status.__name__)
    return done


def send(port: Port, path: PathLike, progress: Optional[Progress] = None, *,
         start_wait_ms: Optional[int] = None, ack_wait_ms: Optional[int] = None,
         eot_wait_ms: Optional[int] = None) -> int:
    """Sends the file at ``path``; returns the blocks sent.

    ``progress(sent, total)`` is told each new block count; returning False
    aborts. Against lrzsz ``rx`` give ``eot_wait_ms=3000``: it answers the
    end only after a second of quiet::

        >>> dirir.xmodem.send(port, "data.bin", eot_wait_ms=3000)
        512
    """
    index = port.index
    _configure(raw.XModemTxConfig, index, {raw.XMODEM_TX_START_WAIT: start_wait_ms,
                                           raw.XMODEM_TX_ACK_WAIT: ack_wait_ms,
                                           raw.XMODEM_TX_EOT_ACK_WAIT: eot_wait_ms})
    errors.check(_XM, raw.XModemTxFileStart(index, os.fsencode(path)), "XModemTxFileStart")
    return _follow(index, raw.XModemTxStatus, raw.XModemTxAbort, True, progress)


def receive(port: Port, path: PathLike, progress: Optional[Progress] = None, *,
            nak_interval_ms: Optional[int] = None, block_wait_ms: Optional[int] = None,
            error_limit: Optional[int] = None) -> int:
    """Receives a file into ``path``; returns the blocks received.

    The file is put in place only when the sender's end comes, always a
    multiple of 128 bytes long (the sender's fill included).
    ``progress(received, None)`` is told each new block count::

        >>> dirir.xmodem.receive(port, "upload.bin")
        512
    """
    index = port.index
    _configure(raw.XModemRxConfig, index, {raw.XMODEM_RX_START_NAK_INTERVAL: nak_interval_ms,
                                           raw.XMODEM_RX_BLOCK_WAIT: block_wait_ms,
                                           raw.XMODEM_RX_ERROR_LIMIT: error_limit})
    errors.check(_XM, raw.XModemRxFileStart(index, os.fsencode(path)), "XModemRxFileStart")
    return _follow(index, raw.XModemRxStatus, raw.XModemRxAbort, False, progress)
