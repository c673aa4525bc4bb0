# SPDX-FileCopyrightText: the DIRir32 contributors
# SPDX-License-Identifier: MIT
"""The network master: a polled line of up to 32 terminals.

::

    with dirir.NetworkMaster("/dev/ttyUSB0") as master:
        master.poll(1)
        master.start_polling()
        print(master.receive(timeout=5))
"""

from __future__ import annotations

import ctypes
import datetime
import math
import os
import threading
import time
from dataclasses import dataclass
from typing import Callable, Iterator, Optional, Tuple

from . import _line, _progress, _waiter, errors, raw
from ._line import PathLike, TcpAddress
from ._progress import Progress

_NETM = raw.DIRIR_FAMILY_NETM


def _check(code: int, operation: str) -> int:
    return errors.check(_NETM, code, operation)


@dataclass(frozen=True)
class Message:
    """A message a terminal sent: its address, its bytes and when it was taken.

    >>> message = master.receive(timeout=5)
    >>> message.terminal, message.data
    (1, b'hello')
    """

    terminal: int
    data: bytes
    received_at: datetime.datetime


@dataclass(frozen=True)
class TerminalStats:
    """One terminal's statistics (``NetmTermInfo``).

    >>> master.terminal_stats(1).polls
    12
    """

    last_result: int
    last_attempt: int
    line_errors: int
    poll_value: int
    polls: int
    transactions: int
    bytes_sent: int
    data_answers: int
    bytes_received: int
    failures: int
    retries: int


# Results that refuse a submission before anything goes on the line.
_REFUSED = {raw.NETM_NOT_OPEN, -106, -107, -108, -109}
# How long a transaction that others end before may take (three of QVnetmWaitCom's limits).
_SETTLE_S = 15.0


def _milliseconds(timeout: Optional[float]) -> int:
    if timeout is None:
        return -1
    return max(0, min(int(math.ceil(timeout * 1000)), 2**31 - 1))


class NetworkMaster(_line.Line):
    """A network master on a device path or a TCP peer.

    ``network`` is the network type 1..3, ``tries`` the try limit 1..10, the
    buffers' sizes are bytes. Submissions that this object waits for
    (:meth:`send`, :meth:`set_clock`, the transfers) take turns::

        with dirir.NetworkMaster("/dev/ttyUSB0", network=3) as master:
            master.send(2, b"DOOR OPEN")
            master.poll(1, weight=2)
            master.start_polling()
            message = master.receive(timeout=5.0)

    Waits block in the library (the GIL is released); Ctrl-C interrupts
    them at once, and leaving the ``with`` block closes the line.
    """

    _family = _NETM
    _not_open = raw.NETM_NOT_OPEN

    def __init__(self, device: Optional[PathLike] = None, *, tcp: Optional[TcpAddress] = None,
                 rate: int = 9600, network: int = 3, tries: int = 3, send_buffer: int = 4096,
                 receive_buffer: int = 65536, index: Optional[int] = None) -> None:
        self._turn = threading.Lock()
        self._take_lock = threading.Lock()
        self._open_line(device, tcp, index, lambda n: raw.QVnetmOpen(
            n, rate, send_buffer, receive_buffer, network, tries), "QVnetmOpen")

    def _close_line(self, index: int) -> int:
        return raw.QVnetmClose(index)

    def _counts(self, terminal: int, field: str) -> Optional[Tuple[int, int, int]]:
        """The terminal's count of ``field``, its failures and its last result."""
        if not 1 <= terminal <= 32:
            return None
        info = raw.NetmTermInfo()
        if raw.QVnetmTermInfo(self._index, terminal, ctypes.byref(info)) < 0:
            return None
        return int(getattr(info, field)), info.failures, info.lastResult

    def _transaction(self, terminal: int, field: str, operation: str,
                     run: Callable[[], int]) -> None:
        """Runs a submission and its wait; the terminal's own counters say how it ended.

        ``QVnetmWaitCom`` reports whichever transaction ended last, and with
        polling running that can be a poll of another terminal, ended just
        before or after ours: its result must not stand for ours. So the
        terminal's count of ``field`` (successes) or of its failures decides,
        and while neither has moved ours is still to come and is waited for.
        """
        # Without polling the one transaction ending is ours (this object's
        # waiting calls take turns), and the wait's report can stand.
        before = self._counts(terminal, field) if self.polling else None
        rc = run()
        if before is None or rc in _REFUSED or rc == raw.NETM_WAIT_TIMEOUT:
            _check(rc, operation)
            return
        deadline = time.monotonic() + _SETTLE_S
        while True:
            after = self._counts(terminal, field)
            if after is None:
                break
            if after[0] > before[0]:
                return
            if after[1] > before[1]:
                errors.fail(_NETM, after[2] if after[2] < 0 else min(rc, raw.NETM_NO_ANSWER),
                            operation)
            if rc == raw.NETM_NOT_OPEN or time.monotonic() > deadline:
                break
            # Another transaction has just ended and ours starts next: let it start, so
            # the wait does not return at once on the same ended one.
            time.sleep(0.001)
            rc = _waiter.call(raw.QVnetmWaitCom, self._index)
        _check(rc if rc < 0 else raw.NETM_WAIT_TIMEOUT, operation)

    def _submit(self, terminal: int, field: str, operation: str,
                submission: Callable[[], int]) -> None:
        """Submits through the message API (after the counters are read) and waits."""
        def run() -> int:
            rc = submission()
            return rc if rc < 0 else _waiter.call(raw.QVnetmWaitCom, self._index)

        self._transaction(terminal, field, operation, run)

    def send(self, terminal: int, data: bytes) -> None:
        """Sends ``data`` (up to 1014 bytes) to ``terminal`` and waits until it is acknowledged.

        >>> master.send(2, b"DOOR OPEN")
        """
        port = self._live()
        data = bytes(data)
        with self._turn:
            self._submit(terminal, "transactions", "QVnetmTxMsg",
                         lambda: raw.QVnetmTxMsg(port, terminal, data, len(data)))

    def poll_once(self, terminal: int) -> None:
        """Polls ``terminal`` once now and waits for the poll to end (its answer is received).

        >>> master.poll_once(1)
        """
        port = self._live()
        with self._turn:
            self._submit(terminal, "polls", "QVnetmTxMsgPoll",
                         lambda: raw.QVnetmTxMsgPoll(port, terminal))

    def request_status(self, terminal: int) -> None:
        """Asks ``terminal`` for its status and waits for the answer.

        >>> master.request_status(1)
        """
        port = self._live()
        with self._turn:
            self._submit(terminal, "transactions", "QVnetmTxMsgStatus",
                         lambda: raw.QVnetmTxMsgStatus(port, terminal))

    def set_timeouts(self, *, ack_ms: Optional[int] = None, answer_gap_ms: Optional[int] = None,
                     poll_answer_ms: Optional[int] = None) -> None:
        """Changes the line's time-outs (milliseconds, counted in 10 ms cycles).

        ``ack_ms`` the wait for an acknowledgement (1500), ``answer_gap_ms``
        the gap allowed inside an answer (1500), ``poll_answer_ms`` the wait
        for a poll's answer (500; 1500 in network type 3)::

            >>> master.set_timeouts(ack_ms=300)
        """
        port = self._live()
        for which, value in ((1, ack_ms), (2, answer_gap_ms), (3, poll_answer_ms)):
            if value is not None:
                _check(raw.QVnetmSetTimeout(port, which, value), "QVnetmSetTimeout")

    def poll(self, terminal: int, weight: int = 1) -> None:
        """Sets the poll weight of ``terminal`` (0..10; 0 leaves it out of polling).

        >>> master.poll(1, weight=2)
        """
        _check(raw.QVnetmPollTerm(self._live(), terminal, weight), "QVnetmPollTerm")

    def start_polling(self, interval_ms: int = 10) -> None:
        """Starts polling the terminals by weight, one poll per ``interval_ms`` at most.

        The interval counts the worker's 10 ms cycles (rounded, at least one)::

            >>> master.start_polling(interval_ms=100)
        """
        cycles = max(1, int(round(interval_ms / 10)))
        _check(raw.QVnetmPollStart(self._live(), cycles), "QVnetmPollStart")

    def stop_polling(self) -> None:
        """Stops polling.

        >>> master.stop_polling()
        """
        _check(raw.QVnetmPollStop(self._live()), "QVnetmPollStop")

    @property
    def polling(self) -> bool:
        """True while polling runs.

        >>> master.polling
        False
        """
        return _check(raw.QVnetmGetConfig(self._live(), 5, 0), "QVnetmGetConfig") == 1

    def _take(self) -> Optional[Message]:
        port = self._index
        with self._take_lock:
            size = raw.QVnetmRxMsgBytes(port)
            if size == raw.NETM_RX_EMPTY:
                return None
            _check(size, "QVnetmRxMsgBytes")
            buffer = ctypes.create_string_buffer(size + 1)
            rc = raw.QVnetmRxMsg(port, buffer)
            if rc == raw.NETM_RX_EMPTY:
                return None
            _check(rc, "QVnetmRxMsg")
        when = datetime.datetime.now(datetime.timezone.utc)
        text = buffer.raw[:size]
        return Message(int(text[:2]), text[2:], when)

    def receive(self, timeout: Optional[float] = None) -> Optional[Message]:
        """The oldest received message, waiting up to ``timeout`` seconds (None: no limit).

        Returns None when the time passes without one::

            >>> master.receive(timeout=5.0)
            Message(terminal=1, data=b'hello', received_at=datetime.datetime(...))
        """
        port = self._live()
        deadline = None if timeout is None else time.monotonic() + timeout
        while True:
            message = self._take()
            if message is not None:
                return message
            left = None if deadline is None else max(0.0, deadline - time.monotonic())
            rc = _waiter.wait_ready(raw.QVnetmWaitRx, port, _milliseconds(left))
            if rc == 0:
                return None
            _check(rc, "QVnetmWaitRx")

    def messages(self, timeout: Optional[float] = None) -> Iterator[Message]:
        """The messages as they come; stops after ``timeout`` seconds without one, or at close.

        >>> for message in master.messages(timeout=10):
        ...     print(message.terminal, message.data)
        """
        while self._open:
            try:
                message = self.receive(timeout)
            except errors.NetworkError as e:
                if e.code == raw.NETM_NOT_OPEN and not self._open:
                    return
                raise
            if message is None:
                return
            yield message

    @property
    def in_waiting(self) -> int:
        """Messages in the receive buffer.

        >>> master.in_waiting
        0
        """
        return _check(raw.QVnetmRxBufCount(self._live()), "QVnetmRxBufCount")

    def terminal_stats(self, terminal: int) -> TerminalStats:
        """The statistics the master keeps for ``terminal`` (1..32).

        >>> master.terminal_stats(1).failures
        0
        """
        info = raw.NetmTermInfo()
        _check(raw.QVnetmTermInfo(self._live(), terminal, ctypes.byref(info)), "QVnetmTermInfo")
        return TerminalStats(*(getattr(info, name) for name, _ in raw.NetmTermInfo._fields_))

    def clear_stats(self, terminal: int) -> None:
        """Clears the statistics of ``terminal``.

        >>> master.clear_stats(1)
        """
        _check(raw.QVnetmTermInfoClear(self._live(), terminal), "QVnetmTermInfoClear")

    def set_clock(self, terminal: int, when: Optional[datetime.datetime] = None) -> None:
        """Sets the terminal's clock to ``when`` (default: the local time now).

        >>> master.set_clock(1)
        >>> master.set_clock(1, datetime.datetime(2027, 1, 2, 15, 30))
        """
        port = self._live()
        with self._turn:
            if when is None:
                self._transaction(terminal, "transactions", "QVnetmTxClock",
                                  lambda: _waiter.call(raw.QVnetmTxClock, None, port, terminal))
            else:
                text = when.strftime('CLOCK "%d/%m/%y","%H:%M:%S"').encode("ascii")
                self._transaction(terminal, "transactions", "QVnetmTxCmd",
                                  lambda: _waiter.call(raw.QVnetmTxCmd, None, port, terminal,
                                                       text))

    def command(self, terminal: int, text: str) -> None:
        """Sends a command line (up to 254 characters, Windows-1252) and waits for it.

        >>> master.command(1, 'DISP "READY"')
        """
        port = self._live()
        data = text.encode("cp1252")
        with self._turn:
            self._transaction(terminal, "transactions", "QVnetmTxCmd",
                              lambda: _waiter.call(raw.QVnetmTxCmd, None, port, terminal, data))

    def remote(self, terminal: int, on: bool) -> None:
        """Turns the terminal's remote mode on or off and waits for it.

        >>> master.remote(1, True)
        """
        port = self._live()
        with self._turn:
            self._transaction(terminal, "transactions", "QVnetmRemote", lambda: _waiter.call(
                raw.QVnetmRemote, None, port, terminal, int(bool(on))))

    def _transfer(self, operation: str, progress: Optional[Progress], *args: object) -> int:
        port = self._live()
        function = getattr(raw, operation)
        with self._turn:
            rc, watch = _progress.run(port, progress, self.close, function, None, port, *args)
        _check(rc, operation)
        return watch.done

    def fetch_file(self, terminal: int, number: int, path: PathLike,
                   progress: Optional[Progress] = None) -> int:
        """Fetches file ``number`` of ``terminal`` into ``path``; returns the blocks moved.

        ``progress(done, total)`` is called per block (total None: the
        terminal does not say it); returning False aborts. The file is put in
        place only when the whole transfer succeeded::

            >>> master.fetch_file(2, 5, "stock.dat", progress=lambda done, total: print(done))
            3
        """
        return self._transfer("QVnetmRxFile", progress, terminal, os.fsencode(path), number)

    def send_file(self, terminal: int, number: int, path: PathLike,
                  progress: Optional[Progress] = None) -> int:
        """Sends ``path`` as file ``number`` of ``terminal``; returns the blocks moved.

        >>> master.send_file(2, 5, "prices.dat")
        2
        """
        return self._transfer("QVnetmTxFile", progress, terminal, os.fsencode(path), number)

    def fetch_program(self, terminal: int, path: PathLike,
                      progress: Optional[Progress] = None) -> int:
        """Fetches the terminal's program into ``path``; returns the blocks moved.

        >>> master.fetch_program(3, "app.bin")
        12
        """
        return self._transfer("QVnetmRxProg", progress, terminal, os.fsencode(path))

    def send_program(self, terminal: int, path: PathLike,
                     progress: Optional[Progress] = None) -> int:
        """Sends ``path`` as the terminal's program; returns the blocks moved.

        >>> master.send_program(3, "app.bin")
        12
        """
        return self._transfer("QVnetmTxProg", progress, terminal, os.fsencode(path))
