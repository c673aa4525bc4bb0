# SPDX-FileCopyrightText: the DIRir32 contributors
# SPDX-License-Identifier: MIT
"""Terminal data files to and from CSV, ASCII, DBF and fixed-width text; terminal numbers.

Layouts are lists of field descriptions: :class:`Field` objects or the
``dirir`` tool's items ``"[NAME=]int|num|text[:WIDTH[.DECIMALS]]"``::

    dirir.convert.to_csv("stock.dat", "stock.csv", ["ID", "PRICE", "NAME"])
    dirir.convert.from_ascii("stock.txt", "stock.dat", ["int", "num", "text:20"])
    dirir.convert.to_dbf("stock.dat", "stock.dbf", ["ID=int:6", "PRICE=num:10.3", "NAME=text:20"])
    dirir.convert.decode_number(dirir.convert.encode_number(0.5))   # 0.5

Every conversion writes beside the destination and puts the file in place
only when it succeeded; a failure raises :class:`dirir.ConvertError`.
"""

from __future__ import annotations

import ctypes
import os
import re
from dataclasses import dataclass
from typing import Optional, Sequence, Union

from . import errors, raw
from ._line import PathLike

_CONV = raw.DIRIR_FAMILY_CONV
_TYPES = {"int": raw.FQV_FIELD_INTEGER, "num": raw.FQV_FIELD_NUMBER, "text": raw.FQV_FIELD_TEXT}
_TERMINATORS = {"crlf": raw.FQV_TERM_CRLF, "cr": raw.FQV_TERM_CR, "lf": raw.FQV_TERM_LF,
                "none": raw.FQV_TERM_NONE}
_ITEM = re.compile(r"^\s*(?:([^=\s]+)\s*=\s*)?(int|num|text)(?::(\d+)(?:\.(\d+))?)?\s*$")
# DBF columns of each kind when the layout gives no width (as the tool makes them).
_DBF_DEFAULTS = {"int": (5, 0), "num": (12, 2)}


@dataclass(frozen=True)
class Field:
    """One field of a layout: a name (up to 10 characters), its kind, width and decimals.

    ``kind`` is ``"int"`` (16-bit unsigned; DBF N 5.0), ``"num"`` (terminal
    number; DBF N 12.2) or ``"text"`` (``width`` bytes; DBF C)::

        >>> Field.parse("PRICE=num:10.3")
        Field(name='PRICE', kind='num', width=10, decimals=3)
    """

    name: str = ""
    kind: str = "text"
    width: int = 0
    decimals: int = 0

    @staticmethod
    def parse(item: str) -> "Field":
        """A field from the tool's item syntax ``[NAME=]int|num|text[:WIDTH[.DECIMALS]]``.

        >>> Field.parse("NAME=text:20")
        Field(name='NAME', kind='text', width=20, decimals=0)
        """
        m = _ITEM.match(item)
        if not m:
            raise ValueError(f"a layout item is [NAME=]int|num|text[:WIDTH[.DECIMALS]], not {item!r}")
        return Field(m.group(1) or "", m.group(2), int(m.group(3) or 0), int(m.group(4) or 0))


Layout = Sequence[Union[Field, str]]


def _fields(layout: Layout) -> list[Field]:
    return [f if isinstance(f, Field) else Field.parse(f) for f in layout]


def _record(layout: Layout, dbf: bool = False) -> raw.FieldLayout:
    fields = _fields(layout)
    if len(fields) > 28:
        raise ValueError("a layout holds at most 28 fields")
    record = raw.FieldLayout()
    record.count = len(fields)
    for entry, f in zip(record.entries, fields):
        name = f.name.encode("cp1252")
        if len(name) > 10:
            raise ValueError(f"field name {f.name!r} is longer than 10 characters")
        if f.kind not in _TYPES:
            raise ValueError(f"field kind {f.kind!r} is not int, num or text")
        entry.name = name
        if dbf:
            width, decimals = _DBF_DEFAULTS.get(f.kind, (f.width, 0))
            entry.type = ord("C") if f.kind == "text" else ord("N")
            entry.width = f.width or width
            entry.decimals = f.decimals if f.width else decimals
        else:
            entry.type = _TYPES[f.kind]
            entry.width = f.width
            entry.decimals = f.decimals
        if f.kind == "text" and entry.width == 0:
            raise ValueError(f"text field {f.name or '#'} needs a width (text:WIDTH)")
    return record


def _names(names: Sequence[Union[Field, str]]) -> raw.FieldLayout:
    fields = [n if isinstance(n, Field) else Field(n) if _ITEM.match(n) is None else Field.parse(n)
              for n in names]
    record = raw.FieldLayout()
    record.count = len(fields)
    for entry, f in zip(record.entries, fields):
        entry.name = f.name.encode("cp1252")[:10]
    return record


def _path(path: PathLike) -> bytes:
    return os.fsencode(path)


def _terminator(terminator: str) -> int:
    try:
        return _TERMINATORS[terminator.lower()]
    except KeyError:
        raise ValueError(f"terminator is one of {list(_TERMINATORS)}, not {terminator!r}") from None


def _run(operation: str, rc: int) -> None:
    errors.check(_CONV, rc, operation)


def to_csv(source: PathLike, destination: PathLike,
           layout: Optional[Sequence[Union[Field, str]]] = None) -> None:
    """Data file to clean CSV: a header row, RFC 4180 quoting, UTF-8, CRLF line ends.

    ``layout`` names the columns (names or fields, one per field of the
    file); without it they are ``field_1`` … ``field_N``::

        >>> dirir.convert.to_csv("stock.dat", "stock.csv", ["ID", "PRICE", "NAME"])
    """
    names = None if layout is None else ctypes.byref(_names(layout))
    _run("FQVBasicConvToCsv", raw.FQVBasicConvToCsv(_path(source), _path(destination), names))


def to_ascii(source: PathLike, destination: PathLike, terminator: str = "crlf") -> None:
    """Data file to the library's comma-separated ASCII (``terminator``: crlf, cr, lf, none).

    >>> dirir.convert.to_ascii("stock.dat", "stock.txt", terminator="lf")
    """
    _run("FQVBasicConvToAsc",
         raw.FQVBasicConvToAsc(_path(source), _path(destination), _terminator(terminator)))


def from_ascii(source: PathLike, destination: PathLike, layout: Layout) -> None:
    """Comma-separated ASCII to a data file of ``layout``'s fields (1..10).

    >>> dirir.convert.from_ascii("stock.txt", "stock.dat", ["int", "num", "text:20"])
    """
    _run("FQVBasicConvFromAsc", raw.FQVBasicConvFromAsc(
        _path(source), _path(destination), ctypes.byref(_record(layout))))


def to_dbf(source: PathLike, destination: PathLike, layout: Optional[Layout] = None) -> None:
    """Data file to a dBase III table; ``layout`` gives the columns (default CAMPO1, …).

    >>> dirir.convert.to_dbf("stock.dat", "stock.dbf", ["ID=int", "PRICE=num:10.3", "NAME=text:20"])
    """
    columns = None if layout is None else ctypes.byref(_record(layout, dbf=True))
    _run("FQVBasicConvToDBF", raw.FQVBasicConvToDBF(_path(source), _path(destination), columns))


def from_dbf(source: PathLike, destination: PathLike, layout: Optional[Layout] = None) -> None:
    """dBase III table to a data file; without ``layout`` the fields follow the columns.

    >>> dirir.convert.from_dbf("stock.dbf", "stock.dat")
    """
    fields = None if layout is None else ctypes.byref(_record(layout))
    _run("FQVBasicConvFromDBF", raw.FQVBasicConvFromDBF(_path(source), _path(destination), fields))


def to_text(source: PathLike, destination: PathLike, terminator: str = "crlf") -> None:
    """Data file to fixed-width text, one record per line.

    >>> dirir.convert.to_text("stock.dat", "stock.txt")
    """
    _run("FQVBasicConvToText",
         raw.FQVBasicConvToText(_path(source), _path(destination), _terminator(terminator)))


def from_text(source: PathLike, destination: PathLike, layout: Layout) -> None:
    """Fixed-width text to a data file of text fields (``["text:6", "text:12"]``).

    >>> dirir.convert.from_text("stock.txt", "stock.dat", ["text:6", "text:12", "text:20"])
    """
    _run("FQVBasicConvFromText", raw.FQVBasicConvFromText(
        _path(source), _path(destination), ctypes.byref(_record(layout))))


def decode_number(number: bytes) -> float:
    """The value of an 8-byte terminal number (``number`` is not touched).

    >>> dirir.convert.decode_number(bytes.fromhex("4101199999999999"))
    1.0999999999999979
    """
    if len(number) != 8:
        raise ValueError(f"a terminal number is 8 bytes, not {len(number)}")
    buffer = (ctypes.c_ubyte * 8).from_buffer_copy(bytes(number))
    value = ctypes.c_double()
    _run("FQVBasicConvToDouble", raw.FQVBasicConvToDouble(buffer, ctypes.byref(value)))
    return value.value


def encode_number(value: float) -> bytes:
    """``value`` as an 8-byte terminal number (digits truncated, never rounded).

    >>> dirir.convert.encode_number(1.1).hex()
    '4101199999999999'
    """
    buffer = (ctypes.c_ubyte * 8)()
    _run("FQVBasicConvFromDouble", raw.FQVBasicConvFromDouble(float(value), buffer))
    return bytes(buffer)
