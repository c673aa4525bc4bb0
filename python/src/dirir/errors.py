# SPDX-FileCopyrightText: the DIRir32 contributors
# SPDX-License-Identifier: MIT
"""Exceptions that carry the library's result code and its sentence.

Every failed call raises a subclass of :class:`Error` for its family; waits
that run out raise the built-in :class:`TimeoutError` (through a subclass
that is also the family's error, so either ``except`` catches it)::

    >>> try:
    ...     dirir.Port("/nonexistent")
    ... except dirir.PortError as e:
    ...     print(e.code, e.family, e.operation)
    -2 com ComOpen
"""

from __future__ import annotations

import ctypes
from typing import Dict, NoReturn, Type

from . import raw

_FAMILY_NAMES = {
    raw.DIRIR_FAMILY_ANY: "any",
    raw.DIRIR_FAMILY_COM: "com",
    raw.DIRIR_FAMILY_NETM: "netm",
    raw.DIRIR_FAMILY_RFNET: "rfnet",
    raw.DIRIR_FAMILY_XMODEM: "xmodem",
    raw.DIRIR_FAMILY_CONV: "convert",
}


def result_text(family: int, code: int) -> str:
    """The library's English sentence for ``code`` of ``family`` (a ``DIRIR_FAMILY_`` value).

    >>> result_text(raw.DIRIR_FAMILY_COM, -11)
    'The port is not open'
    """
    buffer = ctypes.create_string_buffer(512)
    raw.DIRirResultText(family, code, buffer, len(buffer))
    return buffer.value.decode("utf-8", "replace")


class Error(Exception):
    """A failed library call: its result ``code``, ``family`` and the library's ``text``.

    ``operation`` names the export that failed (``"ComOpen"``) and ``str(e)``
    reads as one sentence::

        >>> str(dirir.Error(-11, "com", "The port is not open", "ComTxData"))
        'ComTxData failed (-11): The port is not open'
    """

    def __init__(self, code: int, family: str, text: str, operation: str = "") -> None:
        self.code = code
        self.family = family
        self.text = text
        self.operation = operation
        #: The line (device path or host:port) an open failed on, else "".
        self.line = ""
        what = f"{operation} failed" if operation else "failed"
        super().__init__(f"{what} ({code}): {text}")

    def __reduce__(self) -> tuple[object, ...]:
        return (type(self), (self.code, self.family, self.text, self.operation))


class PortError(Error):
    """A port-layer (``Com…``) failure, e.g. ``-11`` not open.

    >>> issubclass(dirir.PortError, dirir.Error)
    True
    """


class NetworkError(Error):
    """A network-master (``QVnetm…``) failure, transfers included, e.g. ``-112`` no answer.

    >>> issubclass(dirir.NetworkError, dirir.Error)
    True
    """


class RadioError(Error):
    """A radio-link (``RFnet…``) failure, e.g. ``-518`` no base station.

    >>> issubclass(dirir.RadioError, dirir.Error)
    True
    """


class XModemError(Error):
    """An XMODEM failure, e.g. ``-403`` the receiver never started.

    >>> issubclass(dirir.XModemError, dirir.Error)
    True
    """


class ConvertError(Error):
    """A data-file conversion failure, e.g. ``-301`` not a data file.

    >>> issubclass(dirir.ConvertError, dirir.Error)
    True
    """


class NetworkTimeout(NetworkError, TimeoutError):
    """The transaction did not end in time (``-123``); also a :class:`TimeoutError`.

    >>> issubclass(dirir.NetworkTimeout, TimeoutError)
    True
    """


class RadioTimeout(RadioError, TimeoutError):
    """No reply came from the base station in time (``-1``); also a :class:`TimeoutError`.

    >>> issubclass(dirir.RadioTimeout, TimeoutError)
    True
    """


_CLASSES: Dict[int, Type[Error]] = {
    raw.DIRIR_FAMILY_COM: PortError,
    raw.DIRIR_FAMILY_NETM: NetworkError,
    raw.DIRIR_FAMILY_RFNET: RadioError,
    raw.DIRIR_FAMILY_XMODEM: XModemError,
    raw.DIRIR_FAMILY_CONV: ConvertError,
}
_TIMEOUTS: Dict[tuple[int, int], Type[Error]] = {
    (raw.DIRIR_FAMILY_NETM, raw.NETM_WAIT_TIMEOUT): NetworkTimeout,
    (raw.DIRIR_FAMILY_RFNET, raw.RFNET_NO_REPLY): RadioTimeout,
}


def error(family: int, code: int, operation: str) -> Error:
    """The exception for ``code`` of ``family`` (a ``DIRIR_FAMILY_`` value) raised by ``operation``.

    >>> error(raw.DIRIR_FAMILY_NETM, -123, "QVnetmWaitCom")
    NetworkTimeout('QVnetmWaitCom failed (-123): The transaction did not end in time.')
    """
    cls = _TIMEOUTS.get((family, code), _CLASSES.get(family, Error))
    return cls(code, _FAMILY_NAMES.get(family, "any"), result_text(family, code), operation)


def fail(family: int, code: int, operation: str) -> NoReturn:
    """Raises the exception for ``code``.

    >>> fail(raw.DIRIR_FAMILY_COM, -11, "ComTxData")
    Traceback (most recent call last):
    dirir.errors.PortError: ComTxData failed (-11): The port is not open.
    """
    raise error(family, code, operation)


def check(family: int, code: int, operation: str) -> int:
    """``code`` when it is a success (0 or more); raises the family's error otherwise.

    >>> check(raw.DIRIR_FAMILY_COM, raw.ComGetnRx(port.index), "ComGetnRx")
    0
    """
    if code < 0:
        raise error(family, code, operation)
    return code
