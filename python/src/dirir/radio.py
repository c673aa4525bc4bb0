# SPDX-FileCopyrightText: the DIRir32 contributors
# SPDX-License-Identifier: MIT
"""The radio link: a base station and the radio terminals and repeaters behind it.

::

    with dirir.RadioLink("/dev/ttyUSB1") as link:
        link.send(3, b"hello")
        print(link.receive(timeout=5))
"""

from __future__ import annotations

import ctypes
import datetime
import threading
import time
from dataclasses import dataclass
from typing import Any, Callable, Dict, Iterator, Mapping, Optional, Tuple

from . import _line, _waiter, errors, raw
from ._line import PathLike, TcpAddress

_RF = raw.DIRIR_FAMILY_RFNET

#: The configuration keys of ``RFnetSetConfig``, by name (1..17).
CONFIG_KEYS: Dict[str, int] = {
    name: number for number, name in enumerate(
        ("NetId", "TxRetries", "TimeoutAck", "TimeoutPong", "Radio0", "Radio1", "HostMode",
         "HostEcho", "HostProt", "HostRate", "HostTimeout", "HostRetries", "NetRetries",
         "NetTimeout", "NetRate", "Repeat", "DebugFlags"), start=1)
}

_KINDS = {12: "RM", 13: "MT", 14: "ETM", 15: "PR", 16: "ETP", 17: "EV", raw.RFNET_BAD_TEXT: "bad"}


def _check(code: int, operation: str) -> int:
    return errors.check(_RF, code, operation)


@dataclass(frozen=True)
class RadioText:
    """A text the base station sent on its own: a message or an event.

    ``kind`` is ``"RM"`` (a message from ``terminal``: ``data``), ``"MT"`` /
    ``"ETM"`` (message ``ref`` reached its terminal / could not be
    delivered), ``"PR"`` / ``"ETP"`` (ping ``ref`` answered with signal
    ``value`` / unanswered after ``value`` tries), ``"EV"`` (event ``event``
    of ``terminal``) or ``"bad"`` (a malformed text)::

        >>> link.receive(timeout=5)
        RadioText(kind='RM', terminal=1, data=b'hi', ref=0, event=0, value=0, ...)
    """

    kind: str
    terminal: int
    data: bytes
    ref: int
    event: int
    value: int
    received_at: datetime.datetime


@dataclass(frozen=True)
class RadioTerminalInfo:
    """What the base station counts for a radio terminal ("RTS").

    >>> link.terminal_info(1).values
    (3, 0, 2, 0, 0, 0, 0, 0, 0, 0)
    """

    number: int
    values: Tuple[int, ...]
    bits: int


@dataclass(frozen=True)
class RepeaterInfo:
    """What the base station counts for a repeater ("RRS").

    >>> link.repeater_info(0).last
    0
    """

    number: int
    values: Tuple[int, ...]
    last: int


class RadioLink(_line.Line):
    """A radio link to a base station on a device path or a TCP peer.

    Opening brings the station into framed mode (looking for it at the
    usual rates when it does not answer at ``rate``). Commands wait for the
    station's reply and raise :class:`dirir.RadioTimeout` when none comes::

        with dirir.RadioLink("/dev/ttyUSB1", rate=9600) as link:
            print(link.version)
            ref = link.send(3, b"hello")
            for text in link.messages(timeout=10):
                print(text.kind, text.terminal, text.data)
    """

    _family = _RF
    _not_open = raw.RFNET_ERR_NOT_OPEN

    def __init__(self, device: Optional[PathLike] = None, *, tcp: Optional[TcpAddress] = None,
                 rate: int = 9600, send_buffer: int = 4096, receive_buffer: int = 4096,
                 tries: int = 3, index: Optional[int] = None) -> None:
        self._turn = threading.Lock()
        # The open talks to the station (and looks for it at other rates): seconds.
        self._open_line(device, tcp, index, lambda n: _waiter.finish(
            raw.RFnetOpen, n, rate, send_buffer, receive_buffer, tries, stop=lambda: None),
            "RFnetOpen")

    def _close_line(self, index: int) -> int:
        return raw.RFnetClose(index)

    def _command(self, operation: str, queue: Callable[[], int], record: Any) -> int:
        """Queues a command, waits for its reply and reads it into ``record``."""
        port = self._live()
        with self._turn:
            _check(queue(), operation)
            kind = _check(_waiter.call(raw.RFnetWaitResult, port), operation)
            if record is not None:
                _check(raw.RFnetGetResult(port, ctypes.byref(record)), operation)
        return kind

    @property
    def version(self) -> str:
        """The base station's version text.

        >>> link.version
        'SIMBASE 1.0'
        """
        port = self._live()
        text = ctypes.create_string_buffer(raw.RFNET_VERSION_SIZE)
        self._command("RFnetGetBaseVersion", lambda: raw.RFnetGetBaseVersion(port), text)
        return text.value.decode("cp1252")

    def send(self, terminal: int, data: bytes) -> int:
        """Sends a message to ``terminal``; returns the station's reference for it (1..255).

        Its delivery is told later by a ``"MT"`` or ``"ETM"`` text::

            >>> link.send(3, b"hello")
            1
        """
        port = self._live()
        data = bytes(data)
        reply = raw.RFnetTxReplyRec()
        self._command("RFnetTxMsg", lambda: raw.RFnetTxMsg(port, terminal, data, len(data)),
                      reply)
        return int(reply.ref)

    def ping(self, terminal: int, data: bytes = b"") -> int:
        """Pings ``terminal``; returns the reference its ``"PR"`` or ``"ETP"`` text will carry.

        >>> link.ping(3)
        2
        """
        port = self._live()
        data = bytes(data)
        reply = raw.RFnetTxReplyRec()
        self._command("RFnetTxPing", lambda: raw.RFnetTxPing(port, terminal, data, len(data)),
                      reply)
        return int(reply.ref)

    def _take(self) -> Optional[RadioText]:
        record = raw.RFnetRxMsgRec()
        kind = raw.RFnetRxMsg(self._index, ctypes.byref(record))
        if kind == raw.RFNET_ERR_RX_EMPTY:
            return None
        if kind not in _KINDS:
            _check(kind, "RFnetRxMsg")
        data = bytes(record.data[:max(0, min(record.count, raw.RFNET_MSG_DATA_SIZE - 1))])
        return RadioText(_KINDS.get(kind, "bad"), record.terminal, data, record.info,
                         record.event, record.extra, datetime.datetime.now(datetime.timezone.utc))

    def receive(self, timeout: Optional[float] = None) -> Optional[RadioText]:
        """The oldest message or event from the radio network, waiting up to ``timeout`` s.

        None when the time passes without one::

            >>> link.receive(timeout=2.0).kind
            'RM'
        """
        port = self._live()
        deadline = None if timeout is None else time.monotonic() + timeout
        while True:
            text = self._take()
            if text is not None:
                return text
            left = None if deadline is None else max(0.0, deadline - time.monotonic())
            ms = -1 if left is None else min(int(left * 1000 + 0.999), 2**31 - 1)
            rc = _waiter.wait_ready(raw.RFnetWaitRx, port, ms)
            if rc == 0:
                return None
            _check(rc, "RFnetWaitRx")

    def messages(self, timeout: Optional[float] = None) -> Iterator[RadioText]:
        """Messages and events as they come; stops after ``timeout`` s without one, or at close.

        >>> for text in link.messages(timeout=10):
        ...     print(text.kind, text.terminal)
        """
        while self._open:
            try:
                text = self.receive(timeout)
            except errors.RadioError as e:
                if e.code == raw.RFNET_ERR_NOT_OPEN and not self._open:
                    return
                raise
            if text is None:
                return
            yield text

    def terminal_info(self, terminal: int) -> RadioTerminalInfo:
        """The station's figures for terminal ``terminal`` (0..63; 0 is the station).

        >>> link.terminal_info(1).number
        1
        """
        port = self._live()
        r = raw.RFnetTermInfoRec()
        self._command("RFnetTermInfo", lambda: raw.RFnetTermInfo(port, terminal), r)
        values = (r.value1, r.value2, r.value3, r.value4, r.value5, r.value6, r.value7,
                  r.value8, r.value9, r.value10)
        return RadioTerminalInfo(r.number, values, r.bits)

    def clear_terminal_info(self, terminal: int) -> None:
        """Clears the station's figures for ``terminal``.

        >>> link.clear_terminal_info(1)
        """
        port = self._live()
        self._command("RFnetTermInfoClear", lambda: raw.RFnetTermInfoClear(port, terminal), None)

    def repeater_info(self, repeater: int) -> RepeaterInfo:
        """The station's figures for repeater ``repeater`` (0..31).

        >>> link.repeater_info(0).number
        0
        """
        port = self._live()
        r = raw.RFnetRepInfoRec()
        self._command("RFnetRepInfo", lambda: raw.RFnetRepInfo(port, repeater), r)
        values = (r.value1, r.value2, r.value3, r.value4, r.value5, r.value6, r.value7)
        return RepeaterInfo(r.number, values, r.last)

    def clear_repeater_info(self, repeater: int) -> None:
        """Clears the station's figures for ``repeater``.

        >>> link.clear_repeater_info(0)
        """
        port = self._live()
        self._command("RFnetRepInfoClear", lambda: raw.RFnetRepInfoClear(port, repeater), None)

    def get_config(self) -> Dict[str, int]:
        """The station's configuration by key name (the 17 keys, and the read-only Switches).

        >>> link.get_config()["NetId"]
        1
        """
        port = self._live()
        r = raw.RFnetConfigRec()
        self._command("RFnetGetConfig", lambda: raw.RFnetGetConfig(port), r)
        names = list(CONFIG_KEYS) + ["Switches"]
        return {name: int(getattr(r, name)) for name in names}

    def set_config(self, items: Optional[Mapping[str, int]] = None, **more: int) -> None:
        """Sets configuration keys, e.g. ``set_config(NetId=2)``; unknown keys raise KeyError.

        Every key is checked before anything is sent::

            >>> link.set_config({"TxRetries": 5}, NetId=2)
        """
        wanted = dict(items or {}, **more)
        unknown = [k for k in wanted if k not in CONFIG_KEYS]
        if unknown:
            raise KeyError(f"unknown configuration keys {unknown}; known: {list(CONFIG_KEYS)}")
        port = self._live()
        for name, value in wanted.items():
            key = CONFIG_KEYS[name]
            self._command("RFnetSetConfig",
                          lambda: raw.RFnetSetConfig(port, key, int(value)), None)

    def radio_config(self, radio: int) -> Tuple[int, ...]:
        """The eight settings of radio 0 or 1.

        >>> link.radio_config(0)
        (1, 2, 3, 4, 5, 6, 7, 8)
        """
        port = self._live()
        r = raw.RFnetRadioConfigRec()
        self._command("RFnetGetRadioConfig", lambda: raw.RFnetGetRadioConfig(port, radio), r)
        return tuple(int(getattr(r, f"param{i}")) for i in range(1, 9))

    def set_radio_config(self, radio: int, parameter: int, value: int) -> None:
        """Sets setting ``parameter`` (1..8) of radio 0 or 1.

        >>> link.set_radio_config(0, 2, 7)
        """
        port = self._live()
        self._command("RFnetSetRadioConfig",
                      lambda: raw.RFnetSetRadioConfig(port, radio, parameter, value), None)
