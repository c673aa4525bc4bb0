# SPDX-FileCopyrightText: the DIRir32 contributors
# SPDX-License-Identifier: MIT
"""Finding and loading the shared library (one place for both systems)."""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import sys
from typing import Any, Callable, Optional

#: The calling convention of the exports: ``__stdcall`` in the 32-bit DLL.
if sys.platform == "win32":
    FUNCTYPE: Callable[..., Any] = getattr(ctypes, "WINFUNCTYPE")
else:
    FUNCTYPE = ctypes.CFUNCTYPE


def _candidates() -> list[str]:
    explicit = os.environ.get("DIRIR_LIBRARY")
    if explicit:
        # The caller named the library: nothing else is tried, so a wrong path fails loudly.
        return [explicit]
    if sys.platform == "win32":
        return ["DIRir32.dll"]
    names = ["libDIRir32.so.2"]
    found = ctypes.util.find_library("DIRir32")
    if found and found not in names:
        names.append(found)
    return names


def load() -> ctypes.CDLL:
    """Loads the library named by ``DIRIR_LIBRARY`` or the installed one."""
    errors = []
    loader: Callable[[str], ctypes.CDLL]
    if sys.platform == "win32":
        loader = getattr(ctypes, "WinDLL")
    else:
        loader = ctypes.CDLL
    for name in _candidates():
        try:
            return loader(name)
        except OSError as e:
            errors.append(f"{name}: {e}")
    raise ImportError(
        "cannot load the DIRir32 library (set DIRIR_LIBRARY to its path): " + "; ".join(errors)
    )


_handle: Optional[ctypes.CDLL] = None


def path() -> str:
    """Where the loaded library lies (its name as given where the system does not say)."""
    name = str(getattr(handle(), "_name", ""))
    if os.path.isabs(name) or sys.platform == "win32":
        return name
    # Loaded by its SONAME: the system's map of this process names the file.
    try:
        with open("/proc/self/maps") as maps:
            for line in maps:
                mapped = line.split(maxsplit=5)[-1].strip()
                if os.path.basename(mapped).startswith("libDIRir32.so"):
                    return mapped
    except OSError:
        pass
    return name


def handle() -> ctypes.CDLL:
    """The loaded library, loaded on first use."""
    global _handle
    if _handle is None:
        _handle = load()
    return _handle
