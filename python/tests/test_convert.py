# SPDX-FileCopyrightText: the DIRir32 contributors
# SPDX-License-Identifier: MIT
"""dirir.convert: round trips through real files, DBF read by python3-dbf, CSV, numbers."""

from __future__ import annotations

import csv
import io
import math
from pathlib import Path

import pytest

import dirir
from dirir import convert, raw

ASCII = '1,2.5,"BOLTS"\r\n65535,-0.125,"A\xe7\xe3o"\r\n0,1000000,""\r\n'
LAYOUT = ["int", "num", "text:8"]


@pytest.fixture
def data_file(tmp_path: Path) -> Path:
    source = tmp_path / "in.txt"
    source.write_bytes(ASCII.encode("cp1252"))
    target = tmp_path / "stock.dat"
    convert.from_ascii(source, target, LAYOUT)
    return target


def test_ascii_round_trip(data_file: Path, tmp_path: Path) -> None:
    out = tmp_path / "out.txt"
    convert.to_ascii(data_file, out, terminator="lf")
    lines = out.read_bytes().decode("cp1252").rstrip("\x1a").splitlines()
    assert lines == ['1,2.5,"BOLTS   "', '65535,-0.125,"A\xe7\xe3o    "', '0,1000000,"        "']


def test_dbf_round_trip_and_python3_dbf_reads_it(data_file: Path, tmp_path: Path) -> None:
    dbf_module = pytest.importorskip("dbf")
    table_path = tmp_path / "stock.dbf"
    convert.to_dbf(data_file, table_path, ["ID=int", "PRICE=num:10.3", "NAME=text:8"])
    table = dbf_module.Table(str(table_path), codepage="cp1252")
    table.open()
    try:
        assert [f.upper() for f in table.field_names] == ["ID", "PRICE", "NAME"]
        rows = [(r.id, r.price, r.name.strip()) for r in table]
    finally:
        table.close()
    assert rows[0] == (1, 2.5, "BOLTS") and rows[1][:2] == (65535, -0.125)
    back = tmp_path / "back.dat"
    convert.from_dbf(table_path, back, LAYOUT)
    out = tmp_path / "back.txt"
    convert.to_ascii(back, out)
    assert out.read_bytes().rstrip(b"\x1a").startswith(b'1,2.5,"BOLTS   "\r\n')


def test_text_round_trip(tmp_path: Path) -> None:
    source = tmp_path / "in.txt"
    source.write_bytes(b"AB1234XYZ\r\nCD5678UVW\r\n")
    data = tmp_path / "t.dat"
    convert.from_text(source, data, ["text:2", "text:4", "text:3"])
    out = tmp_path / "out.txt"
    convert.to_text(data, out, terminator="crlf")
    assert out.read_bytes().rstrip(b"\x1a") == b"AB1234XYZ\r\nCD5678UVW\r\n"


def test_csv_has_a_header_quoting_and_utf8(data_file: Path, tmp_path: Path) -> None:
    if "FQVBasicConvToCsv" in raw.missing:
        pytest.skip("the library has no FQVBasicConvToCsv")
    out = tmp_path / "stock.csv"
    convert.to_csv(data_file, out, ["ID", "PRICE", "NAME"])
    text = out.read_bytes().decode("utf-8")
    assert text.startswith("ID,PRICE,NAME\r\n")
    rows = list(csv.reader(io.StringIO(text, newline="")))
    assert rows[1] == ["1", "2.5", "BOLTS"] and rows[2] == ["65535", "-0.125", "A\xe7\xe3o"]
    convert.to_csv(data_file, out)
    assert out.read_bytes().startswith(b"field_1,field_2,field_3\r\n")
    with pytest.raises(dirir.ConvertError) as e:
        convert.to_csv(data_file, out, ["ONLY", "TWO"])
    assert e.value.code == -304


@pytest.mark.parametrize("call, code", [
    (lambda d, t: convert.to_ascii(t / "missing.dat", t / "x.txt"), -300),
    (lambda d, t: convert.to_ascii(d.parent / "in.txt", t / "x.txt"), -301),  # not a data file
    (lambda d, t: convert.from_ascii(d.parent / "in.txt", t / "x.dat", ["int"] * 11), -302),
    (lambda d, t: convert.to_dbf(d, t / "x.dbf", ["int", "num"]), -304),      # layout mismatch
])
def test_conversion_errors_keep_the_destination(data_file: Path, tmp_path: Path, call: object,
                                                code: int) -> None:
    out = tmp_path / "out"
    out.mkdir()
    with pytest.raises(dirir.ConvertError) as e:
        call(data_file, out)  # type: ignore[operator]
    assert e.value.code == code and e.value.family == "convert"
    assert list(out.iterdir()) == []


@pytest.mark.parametrize("layout", [["float"], ["text"], ["A_VERY_LONG_NAME=int"]])
def test_layouts_are_checked_before_the_call(tmp_path: Path, layout: list[str]) -> None:
    with pytest.raises(ValueError):
        convert.from_ascii(tmp_path / "a.txt", tmp_path / "a.dat", layout)


@pytest.mark.parametrize("item, field", [
    ("int", convert.Field("", "int", 0, 0)),
    ("PRICE=num:10.3", convert.Field("PRICE", "num", 10, 3)),
    (" NAME = text:20 ", convert.Field("NAME", "text", 20, 0)),
])
def test_field_items(item: str, field: convert.Field) -> None:
    assert convert.Field.parse(item) == field


@pytest.mark.parametrize("value, encoded", [
    (1.1, "4101199999999999"),
    (0.0, "0000000000000000"),
    (math.nan, "0000000000000000"),
    (math.inf, "7fffffffffffffff"),
])
def test_encode_number(value: float, encoded: str) -> None:
    assert convert.encode_number(value).hex() == encoded


@pytest.mark.parametrize("value", [1.0, 0.5, -0.1, 1 / 3, 100.0, 2.0**53, -12345.678])
def test_numbers_whose_bits_fit_round_trip(value: float) -> None:
    buffer = bytearray(convert.encode_number(value))
    before = bytes(buffer)
    assert convert.decode_number(bytes(buffer)) == pytest.approx(value, rel=1e-15)
    assert bytes(buffer) == before
    with pytest.raises(ValueError):
        convert.decode_number(before[:7])
