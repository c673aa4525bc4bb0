# SPDX-FileCopyrightText: the DIRir32 contributors
# SPDX-License-Identifier: MIT
"""Port indices and their binding to a device or a TCP peer.

Every object of this package takes a port index of its own and binds it to
the line the caller named, so no default device (``/dev/ttyS<n>``, ``COMn``)
is ever opened by accident.
"""

from __future__ import annotations

import atexit
import os
import threading
import weakref
from types import TracebackType
from typing import Any, Callable, Optional, Set, Tuple, Type, TypeVar, Union

from . import errors, raw

PathLike = Union[str, "os.PathLike[str]"]
TcpAddress = Union[str, Tuple[str, int]]

_lock = threading.Lock()
_claimed: Set[int] = set()


_live: "weakref.WeakSet[Any]" = weakref.WeakSet()


def track(line: Any) -> None:
    """Closes ``line`` (an object with ``close()``) at exit if its owner did not."""
    _live.add(line)


@atexit.register
def _close_all() -> None:
    for line in list(_live):
        try:
            line.close()
        except Exception:
            pass


def parse_tcp(tcp: TcpAddress) -> Tuple[str, int]:
    """``"host:port"`` or ``(host, port)`` as a pair.

    >>> parse_tcp("127.0.0.1:4001")
    ('127.0.0.1', 4001)
    """
    if isinstance(tcp, tuple):
        host, port = tcp
    else:
        host, sep, number = tcp.rpartition(":")
        if not sep or not number.isdigit():
            raise ValueError(f"tcp wants HOST:PORT, not {tcp!r}")
        port = int(number)
    if not host or not 0 <= port <= 65535:
        raise ValueError(f"tcp wants a host and a port 0..65535, not {tcp!r}")
    return host, port


def claim(index: Optional[int], limit: int = raw.COM_PORT_COUNT) -> int:
    """The given index, or the lowest free one below ``limit``, reserved for the caller."""
    with _lock:
        if index is not None:
            if not 0 <= index < raw.COM_PORT_COUNT:
                raise ValueError(f"port index {index} is outside 0..{raw.COM_PORT_COUNT - 1}")
            if index in _claimed or raw.ComGetConfig(index, raw.COM_CFG_OPEN) == 1:
                raise errors.error(raw.DIRIR_FAMILY_COM, raw.COM_ERR_PORT_OPEN, "ComOpen")
            _claimed.add(index)
            return index
        for n in range(limit):
            if n not in _claimed and raw.ComGetConfig(n, raw.COM_CFG_OPEN) == 0:
                _claimed.add(n)
                return n
    raise errors.error(raw.DIRIR_FAMILY_COM, raw.COM_ERR_PORT_OPEN, "ComOpen")


def release(index: int) -> None:
    """Drops the binding (the index opens its default again) and frees the index."""
    raw.ComSetAddress(index, raw.COM_ADDRESS_TCP, b"", 0)
    raw.ComSetDevice(index, b"")
    with _lock:
        _claimed.discard(index)


def bind(index: int, device: Optional[PathLike], tcp: Optional[TcpAddress]) -> str:
    """Binds ``index`` to the device path or the TCP peer; returns a name for messages."""
    if (device is None) == (tcp is None):
        raise ValueError("name one line: a device path or tcp=HOST:PORT")
    if tcp is not None:
        host, port = parse_tcp(tcp)
        errors.check(raw.DIRIR_FAMILY_COM,
                     raw.ComSetAddress(index, raw.COM_ADDRESS_TCP, host.encode(), port),
                     "ComSetAddress")
        return f"{host}:{port}"
    assert device is not None
    # A TCP binding left on the index by another host would win over the device.
    raw.ComSetAddress(index, raw.COM_ADDRESS_TCP, b"", 0)
    path = os.fsencode(device)
    errors.check(raw.DIRIR_FAMILY_COM, raw.ComSetDevice(index, path), "ComSetDevice")
    return os.fsdecode(path)


def open_error(index: int, family: int, code: int, operation: str, name: str) -> errors.Error:
    """The error of a failed open, with the system's reason when the library kept one."""
    e = errors.error(family, code, operation)
    if "ComLastOpenError" not in raw.missing:
        import ctypes

        buffer = ctypes.create_string_buffer(256)
        if raw.ComLastOpenError(index, buffer, len(buffer)) > 0 and buffer.value:
            e.text = f"{e.text} ({buffer.value.decode('utf-8', 'replace')})"
    e.args = (f"cannot open {name}: {e.text} ({code})",)
    e.line = name
    return e


L = TypeVar("L", bound="Line")


class Line:
    """What the port, the master and the radio link share: an index bound to a named line.

    A subclass opens through :meth:`_open_line` and names its close call in
    :meth:`_close_line`; the object is a context manager, and one left open
    is closed when it is collected or the interpreter exits.
    """

    _family = raw.DIRIR_FAMILY_COM
    _not_open = raw.COM_ERR_NOT_OPEN
    _index = -1
    _open = False
    name = "?"

    def _open_line(self, device: Optional[PathLike], tcp: Optional[TcpAddress],
                   index: Optional[int], opener: Callable[[int], int], operation: str) -> None:
        self._index = claim(index)
        try:
            self.name = bind(self._index, device, tcp)
            rc = opener(self._index)
        except KeyboardInterrupt:
            # Interrupted while the library opened it: whatever got open is closed again.
            self._close_line(self._index)
            release(self._index)
            raise
        except BaseException:
            release(self._index)
            raise
        if rc < 0:
            failure = open_error(self._index, self._family, rc, operation, self.name)
            release(self._index)
            raise failure
        self._open = True
        track(self)

    def _close_line(self, index: int) -> int:
        raise NotImplementedError

    @property
    def index(self) -> int:
        """The library's port index (0..383) of this object, for :mod:`dirir.raw` calls.

        >>> line.index
        0
        """
        return self._index

    @property
    def is_open(self) -> bool:
        """True until :meth:`close`.

        >>> line.is_open
        True
        """
        return self._open

    def _live(self) -> int:
        if not self._open:
            raise errors.error(self._family, self._not_open, type(self).__name__)
        return self._index

    def close(self) -> None:
        """Closes the line and frees the index; waits in progress end at once. Again: nothing.

        >>> line.close()
        """
        if not self._open:
            return
        self._open = False
        try:
            errors.check(self._family, self._close_line(self._index), type(self).__name__ + ".close")
        finally:
            release(self._index)

    def __enter__(self: L) -> L:
        return self

    def __exit__(self, kind: Optional[Type[BaseException]], value: Optional[BaseException],
                 traceback: Optional[TracebackType]) -> None:
        self.close()

    def __del__(self) -> None:
        if self._open:
            try:
                self.close()
            except Exception:  # at interpreter exit the library may be gone already
                pass

    def __repr__(self) -> str:
        state = "open" if self._open else "closed"
        return f"<dirir.{type(self).__name__} {self.name} index {self._index} {state}>"
