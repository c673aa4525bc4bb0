# SPDX-FileCopyrightText: the DIRir32 contributors
# SPDX-License-Identifier: MIT
"""A port: a serial device or a TCP connection, in the manner of pyserial.

::

    with dirir.Port("/dev/ttyUSB0", rate=115200, timeout=1.0) as port:
        port.write(b"hello")
        print(port.read(5))
"""

from __future__ import annotations

import ctypes
import time
from typing import Callable, Optional

from . import _line, errors, raw
from ._line import PathLike, TcpAddress

_COM = raw.DIRIR_FAMILY_COM
_PARITIES = {"N": 0, "O": 1, "E": 2, "M": 3, "S": 4}
# The port layer has no wait for data: read() looks this often, from the
# first interval up to the longest while nothing comes.
_FIRST_LOOK_S = 0.0005
_LONGEST_LOOK_S = 0.02
# Lengths count modulo 65536 in the library.
_CHUNK = 32768


def _check(code: int, operation: str) -> int:
    return errors.check(_COM, code, operation)


class Port(_line.Line):
    """A port of the library, opened on a device path or a TCP peer.

    It reads like pyserial's ``Serial``: ``write``, ``read``, ``in_waiting``,
    the buffers' resets, the modem lines, a context manager::

        with dirir.Port("/dev/ttyUSB0", rate=115200) as port:
            port.write(b"ATZ\\r")
            answer = port.read(16, timeout=1.0)

        with dirir.Port(tcp="127.0.0.1:4001") as port:
            port.write(b"hello")

    ``index`` picks the library's port index (0..383); by default the lowest
    free one is taken, so XMODEM (indices 0..127) works on any port opened
    here. ``timeout`` is the default of :meth:`read` (None waits until the
    bytes come, 0 never waits). ``parity`` is one of ``"N" "O" "E" "M" "S"``,
    ``rtscts`` and ``xonxoff`` turn on flow control; a TCP port ignores the
    line settings.
    """

    def __init__(self, device: Optional[PathLike] = None, *, tcp: Optional[TcpAddress] = None,
                 rate: int = 9600, bytesize: int = 8, parity: str = "N", stopbits: int = 1,
                 rtscts: bool = False, xonxoff: bool = False, timeout: Optional[float] = None,
                 index: Optional[int] = None, rx_queue: int = 4096,
                 tx_queue: int = 4096) -> None:
        if parity not in _PARITIES:
            raise ValueError(f"parity wants one of N O E M S, not {parity!r}")
        flow = 1 if rtscts else 2 if xonxoff else 0
        self.timeout = timeout
        self._dtr = False
        self._rts = False
        self._open_line(device, tcp, index, lambda n: raw.ComOpen(
            n, rate, bytesize, stopbits, _PARITIES[parity], flow, flow, tx_queue, rx_queue),
            "ComOpen")

    def _close_line(self, index: int) -> int:
        return raw.ComClose(index)

    def write(self, data: bytes) -> int:
        """Sends ``data``; returns when the system has taken every byte.

        >>> port.write(b"hello")
        5
        """
        index = self._live()
        view = memoryview(bytes(data))
        for start in range(0, len(view), _CHUNK):
            chunk = bytes(view[start:start + _CHUNK])
            _check(raw.ComTxData(index, chunk, len(chunk)), "ComTxData")
        return len(view)

    @property
    def in_waiting(self) -> int:
        """Bytes received and not read yet.

        >>> port.in_waiting
        0
        """
        return _check(raw.ComGetnRx(self._live()), "ComGetnRx")

    @property
    def out_waiting(self) -> int:
        """Bytes waiting to be sent.

        >>> port.out_waiting
        0
        """
        return _check(raw.ComGetnTx(self._live()), "ComGetnTx")

    def _take(self, size: int) -> bytes:
        index = self._index
        waiting = _check(raw.ComGetnRx(index), "ComGetnRx")
        count = min(size, waiting)
        if count <= 0:
            return b""
        buffer = ctypes.create_string_buffer(count)
        _check(raw.ComRxData(index, buffer, count), "ComRxData")
        return buffer.raw

    def read(self, size: int = 1, timeout: Optional[float] = -1.0) -> bytes:
        """Up to ``size`` bytes: returns once ``size`` have come or ``timeout`` seconds passed.

        ``timeout`` defaults to the port's :attr:`timeout`; None waits until
        ``size`` bytes have come, 0 takes only what is there::

            >>> port.read(5, timeout=1.0)
            b'hello'
        """
        self._live()
        limit = self.timeout if timeout is not None and timeout < 0 else timeout
        deadline = None if limit is None else time.monotonic() + limit
        data = bytearray(self._take(size))
        pause = _FIRST_LOOK_S
        while len(data) < size:
            now = time.monotonic()
            if deadline is not None and now >= deadline:
                break
            step = pause if deadline is None else min(pause, deadline - now)
            time.sleep(step)
            pause = min(pause * 2, _LONGEST_LOOK_S)
            more = self._take(size - len(data))
            if more:
                data += more
                pause = _FIRST_LOOK_S
        return bytes(data)

    def reset_input_buffer(self) -> None:
        """Drops what has arrived and not been read.

        >>> port.reset_input_buffer()
        """
        _check(raw.ComClearRxBuffer(self._live()), "ComClearRxBuffer")

    def reset_output_buffer(self) -> None:
        """Drops what waits to be sent.

        >>> port.reset_output_buffer()
        """
        _check(raw.ComClearTxBuffer(self._live()), "ComClearTxBuffer")

    @property
    def dtr(self) -> bool:
        """DTR as last set (off after open); set it to raise or lower the line.

        >>> port.dtr = True
        """
        return self._dtr

    @dtr.setter
    def dtr(self, on: bool) -> None:
        _check(raw.ComSetDTR(self._live(), int(bool(on))), "ComSetDTR")
        self._dtr = bool(on)

    @property
    def rts(self) -> bool:
        """RTS as last set (off after open unless RTS handshakes); set it to change the line.

        >>> port.rts = True
        """
        return self._rts

    @rts.setter
    def rts(self, on: bool) -> None:
        _check(raw.ComSetRTS(self._live(), int(bool(on))), "ComSetRTS")
        self._rts = bool(on)

    def _line_state(self, function: Callable[[int], int], name: str) -> bool:
        return _check(function(self._live()), name) == 1

    @property
    def cts(self) -> bool:
        """Clear To Send (False on TCP or a device without modem lines).

        >>> port.cts
        False
        """
        return self._line_state(raw.ComGetCTS, "ComGetCTS")

    @property
    def dsr(self) -> bool:
        """Data Set Ready.

        >>> port.dsr
        False
        """
        return self._line_state(raw.ComGetDSR, "ComGetDSR")

    @property
    def ri(self) -> bool:
        """Ring Indicator.

        >>> port.ri
        False
        """
        return self._line_state(raw.ComGetRI, "ComGetRI")

    @property
    def cd(self) -> bool:
        """Carrier Detect.

        >>> port.cd
        False
        """
        return self._line_state(raw.ComGetDCD, "ComGetDCD")

    def send_break(self, duration: float = 0.25) -> None:
        """Holds the line in break for ``duration`` seconds.

        >>> port.send_break(0.1)
        """
        index = self._live()
        _check(raw.ComSetBREAK(index, 1), "ComSetBREAK")
        try:
            time.sleep(duration)
        finally:
            _check(raw.ComSetBREAK(index, 0), "ComSetBREAK")
