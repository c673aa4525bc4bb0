#!/usr/bin/env python3
# SPDX-FileCopyrightText: the DIRir32 contributors
# SPDX-License-Identifier: MIT
"""Section-3 man pages, one per export, from the reference comments of DIRir32.h.

usage: dirir_man3.py HEADER DEF OUTDIR      writes OUTDIR/<export>.3.gz
       dirir_man3.py --check HEADER DEF     lists the exports of DEF without a comment

The comments are the Doxygen ones the HTML reference is made from; only the
commands the header uses are read: @brief, @param, @return, @retval, @par and
@copydetails (the details of another export, for a family of like calls).
"""
import gzip
import re
import sys
from pathlib import Path

SOURCE = "DIRir32 2.36"
MANUAL = "DIRir32 Programmer's Manual"

DECLARATION = re.compile(r"/\*\*(?P<comment>(?:(?!\*/).)*)\*/\s*DIRIR_FN\((?P<name>\w+)\)(?P<args>\(.*?\))"
                         r"\s*DIRIR_NOEXCEPT;", re.S)


def exports(def_file):
    names, listing = [], False
    for line in Path(def_file).read_text().splitlines():
        line = line.split(";")[0].strip()
        if line == "EXPORTS":
            listing = True
        elif listing and line:
            names.append(line)
    return names


def comment_lines(text):
    return [re.sub(r"^\s*\* ?", "", line).strip() for line in text.strip("\n").splitlines()]


def parse(comment):
    """A comment as {brief, details: [paragraphs], params, return, retvals, sections}."""
    doc = {"brief": "", "details": [], "params": [], "return": "", "retvals": [], "sections": [],
           "copy": None}
    target, paragraph = None, []

    def flush():
        nonlocal paragraph
        text = " ".join(paragraph).strip()
        paragraph = []
        if not text:
            return
        kind, item = target if target else ("details", None)
        if kind == "brief":
            doc["brief"] = (doc["brief"] + " " + text).strip()
        elif kind in ("param", "retval"):
            item[1] = (item[1] + " " + text).strip()
        elif kind == "return":
            doc["return"] = (doc["return"] + " " + text).strip()
        elif kind == "section":
            item[1].append(text)
        else:
            doc["details"].append(text)

    for line in comment_lines(comment):
        command = re.match(r"@(\w+)\s*(.*)", line)
        if not line:
            flush()
            if target and target[0] in ("brief", "param", "retval", "return"):
                target = None
            continue
        if not command:
            paragraph.append(line)
            continue
        flush()
        word, rest = command.groups()
        if word == "brief":
            target = ("brief", None)
            paragraph = [rest]
        elif word in ("param", "retval"):
            name, _, text = rest.partition(" ")
            item = [name, ""]
            doc["params" if word == "param" else "retvals"].append(item)
            target = (word, item)
            paragraph = [text]
        elif word == "return":
            target = ("return", None)
            paragraph = [rest]
        elif word == "par":
            item = [rest, []]
            doc["sections"].append(item)
            target = ("section", item)
        elif word == "copydetails":
            doc["copy"] = rest.strip()
        else:
            paragraph.append(line)
    flush()
    return doc


def resolve(docs, name, seen=()):
    doc = docs[name]["doc"]
    copy = doc["copy"]
    if not copy or copy in seen or copy not in docs:
        return doc
    base = resolve(docs, copy, seen + (name,))
    merged = dict(base)
    # Its own text first; from the other export what it does not say itself.
    merged["brief"] = doc["brief"] or base["brief"]
    merged["details"] = doc["details"] or base["details"]
    for key in ("params", "retvals", "sections"):
        own = {item[0] for item in doc[key]}
        merged[key] = doc[key] + [item for item in base[key] if item[0] not in own]
    merged["return"] = doc["return"] or base["return"]
    return merged


def escape(text):
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return re.sub(r"^([.'])", r"\\&\1", text, flags=re.M)


def prototype(name, args):
    args = re.sub(r"\s+", " ", args).replace("( ", "(").replace(" )", ")")
    return f"int32_t {name}{args};"


def page(name, entry, doc, names):
    out = [f'.TH {name} 3 "" "{SOURCE}" "{MANUAL}"', ".SH NAME",
           f"{name} \\- {escape(doc['brief'] or name)}", ".SH SYNOPSIS", ".nf",
           ".B #include <DIRir32.h>", ".PP", ".BI \"" + escape(prototype(name, entry["args"])) + "\"",
           ".fi"]
    if doc["details"]:
        out.append(".SH DESCRIPTION")
        for i, text in enumerate(doc["details"]):
            out += ([".PP"] if i else []) + [escape(text)]
    if doc["params"]:
        out.append(".SH PARAMETERS")
        order = re.findall(r"(\w+)\s*[,)]", entry["args"])
        params = sorted(doc["params"], key=lambda p: order.index(p[0]) if p[0] in order else 99)
        for param, text in params:
            out += [".TP", f".I {param}", escape(text)]
    if doc["return"] or doc["retvals"]:
        out.append(".SH RETURN VALUE")
        if doc["return"]:
            out.append(escape(doc["return"]))
        for code, text in doc["retvals"]:
            out += [".TP", f".B {escape(code)}", escape(text)]
    for title, paragraphs in doc["sections"]:
        out.append(f".SH {escape(title.upper())}")
        for i, text in enumerate(paragraphs):
            out += ([".PP"] if i else []) + [escape(text)]
    text = " ".join([doc["brief"], doc["return"]] + doc["details"] +
                    [t for _, t in doc["params"] + doc["retvals"]] +
                    [p for _, ps in doc["sections"] for p in ps])
    related = sorted(n for n in names if n != name and re.search(rf"\b{n}\b", text))
    if related:
        out += [".SH SEE ALSO", ",\n".join(f".BR {n} (3)" for n in related)]
    return "\n".join(out) + "\n"


def main(argv):
    check = argv[:1] == ["--check"]
    if check:
        argv = argv[1:]
    header, def_file = argv[0], argv[1]
    names = exports(def_file)
    docs = {m["name"]: {"doc": parse(m["comment"]), "args": m["args"]}
            for m in DECLARATION.finditer(Path(header).read_text())}
    missing = [n for n in names if n not in docs or not resolve(docs, n)["brief"]]
    if check:
        for n in missing:
            print(f"{n}: no reference comment in {header}")
        return 1 if missing else 0
    out = Path(argv[2])
    out.mkdir(parents=True, exist_ok=True)
    for old in out.glob("*.3.gz"):
        old.unlink()
    for name in names:
        if name not in docs:
            continue
        text = page(name, docs[name], resolve(docs, name), names)
        with open(out / f"{name}.3.gz", "wb") as f:
            # no name and no time stamp inside: the same header gives the same bytes
            with gzip.GzipFile(filename="", mode="wb", fileobj=f, compresslevel=9, mtime=0) as z:
                z.write(text.encode("utf-8"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
