#!/usr/bin/env python3
# SPDX-FileCopyrightText: the DIRir32 contributors
# SPDX-License-Identifier: MIT
"""Writes the seed corpora (fuzz/corpus/<target>/) and dictionaries
(fuzz/dict/<target>.dict): small well-formed inputs of each target's own
input layout, so fuzzing starts from frames, answers and files that get past
the first checks. Run it again after changing a target's input layout."""
import os
import struct

ROOT = os.path.dirname(os.path.abspath(__file__))


def crc_arc(data, crc=0):
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def crc_xmodem(data, crc=0):
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) & 0xFFFF if crc & 0x8000 else (crc << 1) & 0xFFFF
    return crc


def data_file(fields, records):
    """fields: [(type, size)], records: bytes already laid out."""
    header = bytearray(128)
    header[0:3] = b"QV\x02"
    header[7] = 1
    sizes = [2 if t == 1 else 8 if t == 2 else s for t, s in fields]
    reclen = sum(sizes)
    count = len(records) // reclen if reclen else 0
    struct.pack_into("<HHB", header, 8, reclen, count, len(fields))
    for i, (t, s) in enumerate(fields):
        header[15 + 4 * i] = t
        header[16 + 4 * i] = sizes[i]
    return bytes(header) + records


def dbf(columns, rows):
    """columns: [(name, type, width, decimals)], rows: [bytes without flag]."""
    reclen = 1 + sum(c[2] for c in columns)
    out = bytearray(struct.pack("<BBBBIHH20x", 3, 124, 5, 17, len(rows), 33 + 32 * len(columns), reclen))
    for name, typ, width, dec in columns:
        out += name.encode().ljust(11, b"\0") + typ.encode() + b"\0" * 4 + bytes([width, dec]) + b"\0" * 14
    out += b"\x0d"
    for row in rows:
        out += b" " + row
    return bytes(out + b"\x1a")


def layout(entries):
    """The fuzz targets' layout prefix: a count, then (type index, width) pairs."""
    types = {"int": 0, "num": 1, "text": 2, "N": 4, "C": 5}
    out = bytes([len(entries)])
    for kind, width in entries:
        out += bytes([types[kind], width])
    return out


def netm_answer(address, kind, seq, data):
    head = bytes([0x01, address, kind, seq]) + struct.pack("<H", len(data))
    frame = head + struct.pack("<H", crc_arc(head))
    if data:
        frame += data + struct.pack("<H", crc_arc(data))
    return frame


def rf_frame(seq, data):
    crc = crc_xmodem(b"D" + bytes([seq]) + struct.pack("<H", len(data)) + data)
    return b"MD%02X%04X" % (seq, len(data)) + data + b"%04X" % crc


def rf_ack(kind, seq):
    return b"M" + kind + b"%02X%04X" % (seq, crc_xmodem(kind + bytes([seq])))


def xmodem_block(number, data):
    data = data.ljust(128, b"\x1a")
    return bytes([0x01, number, 255 - number]) + data + bytes([sum(data) & 0xFF])


def as_rx_ops(line):
    """xmodem fuzz steps: every byte queued on the line, then a tick."""
    out = bytearray()
    for b in line:
        out += bytes([0, b])
    return bytes(out + b"\x03\x01")


def sim_record(op, data=b""):
    return bytes([op, len(data)]) + data


def transfer_answers(terminal, blocks):
    out = bytearray()
    for marker, data in blocks:
        answer = b"%02d" % terminal + bytes([marker]) + data
        out += bytes([len(answer)]) + answer
    return bytes(out)


TEXT = data_file([(1, 2), (2, 8), (4, 6)],
                 struct.pack("<H", 7) + bytes([0x41, 0x10, 0, 0, 0, 0, 0, 0]) + b"ABCDEF" +
                 struct.pack("<H", 65535) + bytes(8) + b"xyz   ")

SEEDS = {
    "convert_ascii": [
        layout([("int", 0), ("num", 0), ("text", 6)]) + b'7,1.5,"ABC"\r\n-3,2.25e3,plain\r\n\x1a',
        layout([("text", 4), ("int", 0)]) + b'"a,b",5\n"",0\n',
        layout([("num", 0)]) + b"1e308\r-0.5\r",
    ],
    "convert_text": [
        layout([("text", 3), ("text", 2)]) + b"ABCDE\r\nFGHIJ\r\n\x1a",
        layout([("text", 6)]) + b"short\n\nlonger line\n",
    ],
    "convert_dbf": [
        b"\x00" + dbf([("ID", "N", 4, 0), ("PRICE", "N", 8, 2), ("NAME", "C", 6, 0)],
                      [b"  12   15.50ABCDEF", b"9999-1000.00xyz   "]),
        b"\x01" + layout([("int", 0), ("num", 0), ("text", 6)]) +
        dbf([("ID", "N", 4, 0), ("PRICE", "N", 8, 2), ("NAME", "C", 6, 0)], [b"  12   15.50ABCDEF"]),
        b"\x00" + dbf([("DAY", "D", 8, 0), ("OK", "L", 1, 0)], [b"20240517T"]),
    ],
    "convert_data_file": [
        b"\x00" + TEXT,
        b"\x02" + TEXT,
        b"\x05" + data_file([(4, 3)], b"abcdef"),
        b"\x01" + bytes(125) + b"\x02",
    ],
    "netm_engine": [
        bytes([2, 3, 40, 60]) + bytes([0x80 | 1, 4, 1, 5, 0]) + bytes([0x00 | 20]) +
        netm_answer(1, 4, 1, b"hello")[:20],
        bytes([0, 2, 8, 8]) + bytes([0x40 | 2, 3, 0, 0, 0x60, 0x60]) + netm_answer(2, 3, 0, b"\x00\x00"),
        bytes([1, 9, 255, 255]) + bytes([0x80, 0xA0, 0xC0, 0xE0, 0x60, 0x20, 5]) + b"\x06\x06\x01\x02",
    ],
    "rfnet_receive": [
        b"\x01" + rf_frame(1, b"RV \"BASE 1.0\"\r") + rf_ack(b"A", 0),
        b"\x10" + rf_frame(2, b'RM 12,3,"hello"\r') + rf_frame(3, b"MT 12,1\r") + rf_ack(b"N", 3),
        b"\x23" + rf_frame(0, b"EV 5,2\r") + b"garbage" + rf_frame(4, b"PR 3,40\r"),
    ],
    "rfnet_result": [
        b"\x01" + b'RV "BASE 2.36"',
        b"\x02" + b"MT 12,0",
        b"\x05" + b"VP 1,2,3,4,5,6,7,8",
        b"\x06" + b"VT 12,3,4,5,6",
        b"\x08" + b"VS 2,1,3",
        b"\x0a" + b"VR 1,2,3,4",
    ],
    "rfnet_rxmsg": [
        b'RM 12,3,"hello"',
        b'RM 7,1,"a\\x41\\"b\\\\c"',
        b"MT 12,1", b"ETM 12,4", b"PR 3,40", b"ETP 3", b"EV 5,2",
    ],
    "transfer_receive": [
        transfer_answers(7, [(0, bytes(range(128))), (1, b"tail"), (2, b"")]),
        bytes([0, 0]) + transfer_answers(7, [(0, b"x" * 50), (2, b"ignored")]),
        transfer_answers(7, [(0, b"a"), (3, b"bad marker")]),
        transfer_answers(8, [(0, b"other terminal")]),
    ],
    "xmodem_receiver": [
        b"\x0a" + as_rx_ops(xmodem_block(1, b"first") + xmodem_block(2, b"second") + b"\x04"),
        b"\x0a" + as_rx_ops(xmodem_block(1, b"x" * 128) + xmodem_block(1, b"x" * 128) + b"\x18\x18"),
        b"\x3f" + as_rx_ops(b"\x04"),
        b"\x05" + as_rx_ops(b"\x01\x01\xfe" + b"short") + b"\x83\xff\x83\xff",
    ],
    "xmodem_sender": [
        b"\x01\x2c\x00" + as_rx_ops(b"\x15\x06\x06\x06\x06"),
        b"\x00\x80\x00" + as_rx_ops(b"C\x15\x15\x06\x06"),
        b"\x00\x00\x02" + as_rx_ops(b"\x15\x06") + b"\x83\xff",
        b"\x00\x10\x01" + as_rx_ops(b"\x15\x18\x18"),
    ],
    "sim_commands": [
        sim_record(0, b"CLOSE 5\r KILL 5\r CLD\rDISP \"ABC\"\rRXFILE 5\r") +
        sim_record(0, b"\x00" + b"d" * 128) + sim_record(0, b"\x01" + b"e" * 128) + sim_record(0, b"\x02"),
        sim_record(1, b"CLOSE 3\rTXFILE 3\r") + sim_record(9) + sim_record(13) + sim_record(9) + sim_record(29),
        sim_record(2, b'REMOTE "OFF" :CLD:RUN\r') + sim_record(2, b'CLOCK "24/12/26","17:39:50"\r'),
        sim_record(3, b"RXPROG\r") + sim_record(3, b"\x00prog") + sim_record(3, b"\x02") +
        sim_record(3, b"TXPROG\r") + sim_record(11) + sim_record(15),
    ],
}

DICTS = {
    "convert_ascii": [b",", b'"', b"\r\n", b"\x1a", b"1e308", b"-0.5", b"65535"],
    "convert_text": [b"\r\n", b"\n", b"\r", b"\x1a"],
    "convert_dbf": [b"\x03", b"\x83", b"\x0d", b"\x1a", b"N", b"C", b"D", b"L", b"*", b" "],
    "convert_data_file": [b"QV\x02", b"\x01\x02", b"\x02\x08", b"\x04"],
    "netm_engine": [b"\x01", b"\x06", b"\x00\x00"],
    "rfnet_receive": [b"MD", b"MA", b"MN", b"RV", b"RM", b"MT", b"ETM", b"PR", b"ETP", b"EV",
                      b"\r", b'"', b"0000"],
    "rfnet_result": [b"RV", b"MT", b"VP", b"VT", b"VS", b"VR", b"CR", b",", b'"'],
    "rfnet_rxmsg": [b"RM ", b"MT ", b"ETM ", b"PR ", b"ETP ", b"EV ", b"\\x", b"\\\\", b'\\"', b","],
    "transfer_receive": [b"07\x00", b"07\x01", b"07\x02"],
    "xmodem_receiver": [b"\x00\x01", b"\x00\x04", b"\x00\x18", b"\x03\x64", b"\x83\xff"],
    "xmodem_sender": [b"\x00\x15", b"\x00\x06", b"\x00\x18", b"\x00C", b"\x83\xff"],
    "sim_commands": [b"CLOSE ", b"KILL ", b"RXFILE ", b"TXFILE ", b"RXPROG", b"TXPROG", b"CLD",
                     b"DISP ", b"CLOCK ", b"REMOTE ", b"RUN", b'"OFF"', b"\r", b":", b","],
}


def dict_entry(token):
    return '"' + "".join(chr(b) if 32 <= b < 127 and b not in (34, 92) else "\\x%02X" % b
                         for b in token) + '"'


def main():
    for target, seeds in SEEDS.items():
        folder = os.path.join(ROOT, "corpus", target)
        os.makedirs(folder, exist_ok=True)
        for name in os.listdir(folder):
            os.remove(os.path.join(folder, name))
        for i, seed in enumerate(seeds):
            with open(os.path.join(folder, "seed%02d" % i), "wb") as f:
                f.write(seed)
    os.makedirs(os.path.join(ROOT, "dict"), exist_ok=True)
    for target, tokens in DICTS.items():
        with open(os.path.join(ROOT, "dict", target + ".dict"), "w") as f:
            f.write("".join(dict_entry(t) + "\n" for t in tokens))


if __name__ == "__main__":
    main()
