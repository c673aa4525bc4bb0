# SPDX-FileCopyrightText: the DIRir32 contributors
# SPDX-License-Identifier: MIT
"""DIRir32 for Python: ports, the network master, the radio link, XMODEM and the converters.

A typed layer over the shared library (``libDIRir32.so.2``, or the path in
``DIRIR_LIBRARY``; ``DIRir32.dll`` on Windows) through ctypes::

    import dirir

    with dirir.NetworkMaster("/dev/ttyUSB0", rate=9600) as master:
        master.poll(1)
        master.start_polling()
        for message in master.messages(timeout=10):
            print(message.terminal, message.data)

Every export is also reachable as it is in :mod:`dirir.raw`.
"""

from __future__ import annotations

import ctypes

from . import raw
from .errors import (ConvertError, Error, NetworkError, NetworkTimeout, PortError, RadioError,
                     RadioTimeout, XModemError)
from . import convert, sim, xmodem
from .netm import Message, NetworkMaster, TerminalStats
from .port import Port
from .radio import RadioLink, RadioTerminalInfo, RadioText, RepeaterInfo

__all__ = [
    "ConvertError", "Error", "NetworkError", "NetworkTimeout", "PortError", "RadioError",
    "RadioTimeout", "XModemError", "Message", "NetworkMaster", "Port", "RadioLink", "RadioTerminalInfo",
    "RadioText", "RepeaterInfo", "TerminalStats",
    "convert", "library_version", "raw", "sim", "xmodem",
]

__version__ = "2.36.0"


def library_version() -> str:
    """The loaded library's version text.

    >>> dirir.library_version()
    'DIRir32 v2.36'
    """
    buffer = ctypes.create_string_buffer(14)
    raw.QVComVersion(buffer)
    return buffer.value.decode("ascii")
