#!/usr/bin/env python3
# SPDX-FileCopyrightText: the DIRir32 contributors
# SPDX-License-Identifier: MIT
"""The layer check: every #include in the tree against the rules of
doc/architecture.md. Fails (exit 1, one line per fault) on

  - a quoted include that reaches a folder its own folder may not include;
  - a circle of includes between the library's files (a header and its .cpp
    count as one unit, so a.cpp -> b.h and b.cpp -> a.h is a circle too;
    circles outside src/ are shown as notes);
  - an operating-system header, or a test of the system (#ifdef _WIN32 ...),
    in a library file that is not one of the per-system files.

Usage: check_layers.py [ROOT]   (ROOT: the source tree, default: this file's ..)
"""
import os
import re
import sys

# Folder -> the folders its files may include (besides itself). The public
# header (include/) is everyone's: the result codes and records live there.
ENGINES = ("src/netm", "src/transfer", "src/rfnet", "src/xmodem")
MAY_INCLUDE = {
    "src/common": {"include"},
    "src/port": {"include", "src/common"},
    "src/convert": {"include", "src/common"},
    "sim": set(),  # an independent reading of the protocols
    "tools/dirir": {"include", "sim", "collect"},  # a host; it serves `dirir sim`
    "collect": {"include"},
    "examples": {"include"},
}
for engine in ENGINES:
    MAY_INCLUDE[engine] = {"include", "src/port", "src/common"}
# Tests, fuzzers and benchmarks may include anything.
ANYTHING = ("tests", "fuzz", "bench")
# Of common, the converters use file replacement only.
CONVERT_FROM_COMMON = {"src/common/replace_file.h"}

# Where a quoted include is looked for, after the including file's folder.
INCLUDE_DIRS = ("src", "include", "sim", "tests", "tools/dirir", "collect", "bench", "fuzz", ".")

SOURCE = re.compile(r".*\.(h|hpp|c|cc|cpp)$")
QUOTED = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
ANGLED = re.compile(r"^\s*#\s*include\s+<([^>]+)>")
SYSTEM_TEST = re.compile(r"^\s*#\s*(if|ifdef|ifndef|elif)\b.*\b(_WIN32|_WIN64|__linux__|__APPLE__|__unix__)\b")
# Headers of the operating system (not of the C or C++ library).
OS_HEADER = re.compile(
    r"^(windows\.h|winsock2?\.h|ws2tcpip\.h|mmsystem\.h|commctrl\.h|process\.h|io\.h|"
    r"unistd\.h|fcntl\.h|termios\.h|poll\.h|pthread\.h|dlfcn\.h|dirent\.h|pty\.h|"
    r"netdb\.h|sys/.*|netinet/.*|arpa/.*|linux/.*|asm/.*)$")
# The library files that may hold them: the per-system files.
PER_SYSTEM = re.compile(r"(_posix|_win32|_linux)\.(cpp|h)$|^src/port/(serial|tcp)_[a-z0-9_]+\.cpp$")


def folder_of(path):
    """The layer a tree path belongs to, or None outside the checked tree."""
    for f in sorted(list(MAY_INCLUDE) + list(ANYTHING) + ["include"], key=len, reverse=True):
        if path == f or path.startswith(f + "/"):
            return f
    return None


def sources(root):
    for top in list(MAY_INCLUDE) + list(ANYTHING) + ["include"]:
        base = os.path.join(root, top)
        for dirpath, dirnames, filenames in os.walk(base):
            dirnames[:] = [d for d in dirnames if d not in ("corpus", "node_modules", "__pycache__")]
            for name in filenames:
                if SOURCE.match(name):
                    yield os.path.relpath(os.path.join(dirpath, name), root).replace(os.sep, "/")


def resolve(root, including, name):
    here = os.path.dirname(including)
    for base in (here,) + INCLUDE_DIRS:
        candidate = os.path.normpath(os.path.join(base, name)).replace(os.sep, "/")
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def unit(path):
    return os.path.splitext(path)[0]


def circles(graph):
    """Strongly connected components of more than one unit (Tarjan)."""
    index, low, stack, on, found, counter = {}, {}, [], set(), [], [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in graph.get(v, ()):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    sys.setrecursionlimit(10000)
    for v in sorted(graph):
        if v not in index:
            visit(v)
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    root = os.path.abspath(root)
    faults = []
    graph = {}
    for path in sorted(sources(root)):
        layer = folder_of(path)
        library = path.startswith("src/")
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
        for number, line in enumerate(lines, 1):
            where = "%s:%d" % (path, number)
            m = QUOTED.match(line)
            if m:
                target = resolve(root, path, m.group(1))
                if target is None:
                    continue  # generated, or not ours
                to = folder_of(target)
                if layer not in ANYTHING and to is not None and to != layer:
                    if to not in MAY_INCLUDE.get(layer, set()):
                        faults.append("%s: %s may not include %s (%s)" % (where, layer, target, to))
                    elif layer == "src/convert" and to == "src/common" and target not in CONVERT_FROM_COMMON:
                        faults.append("%s: the converters use only file replacement of common, not %s"
                                      % (where, target))
                if layer not in ANYTHING and unit(target) != unit(path):
                    graph.setdefault(unit(path), set()).add(unit(target))
                continue
            m = ANGLED.match(line)
            if m and library and OS_HEADER.match(m.group(1)) and not PER_SYSTEM.search(path):
                faults.append("%s: system header <%s> outside the per-system files" % (where, m.group(1)))
            if library and SYSTEM_TEST.match(line) and not PER_SYSTEM.search(path):
                faults.append("%s: a test of the system outside the per-system files" % where)
    # Circles fail in the library; elsewhere (the simulators, the hosts) they
    # are shown for their owners.
    for component in circles(graph):
        text = "a circle of includes: " + " <-> ".join(component)
        if all(u.startswith("src/") for u in component):
            faults.append(text)
        else:
            print("note: " + text)
    for fault in faults:
        print(fault)
    if faults:
        print("layer check: %d fault(s); the rules are in doc/architecture.md" % len(faults))
        return 1
    print("layer check: the includes keep the layers, no circles")
    return 0


if __name__ == "__main__":
    sys.exit(main())
