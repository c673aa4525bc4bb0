#!/bin/sh
# SPDX-FileCopyrightText: the DIRir32 contributors
# SPDX-License-Identifier: MIT
# Every export of DIRir32.def has a reference comment in the header and a
# section-3 man page that man reads without a warning, found by `man 3 NAME`
# once the development files are installed into a prefix; and Doxygen (when
# there) makes the HTML reference from the same header without a warning.
# usage: reference_test.sh SOURCE_DIR BUILD_DIR
set -eu
src=$1 build=$2
def=$src/exports/DIRir32.def
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0
python3 "$src/cmake/dirir_man3.py" --check "$src/include/DIRir32.h" "$def" || status=1

cmake --install "$build" --prefix "$tmp/prefix" --component development >/dev/null
names=$(sed -n '/^EXPORTS/,$p' "$def" | sed '1d; s/;.*//; s/[[:space:]]//g; /^$/d')
count=0
for name in $names; do
    count=$((count + 1))
    page=$(MANPATH="$tmp/prefix/share/man" man -w 3 "$name" 2>/dev/null) || {
        echo "$name: no section-3 page installed"; status=1; continue; }
    case $page in *.3.gz) ;; *) echo "$name: page not compressed: $page"; status=1 ;; esac
    warnings=$(MANWIDTH=100 LC_ALL=C.UTF-8 man --warnings -l "$page" 2>&1 >/dev/null || true)
    if [ -n "$warnings" ]; then echo "$name: $warnings"; status=1; fi
done

if command -v doxygen >/dev/null 2>&1; then
    mkdir -p "$tmp/reference"
    DIRIR_SOURCE=$src DIRIR_REFERENCE=$tmp/reference doxygen "$src/doc/Doxyfile"
    if [ -s "$tmp/reference/doxygen.log" ]; then
        echo "doxygen:"; cat "$tmp/reference/doxygen.log"; status=1
    fi
    for name in $names; do
        grep -q ">$name<" "$tmp/reference/html/"*.html || { echo "$name: not in the HTML reference"; status=1; }
    done
fi
[ $status -eq 0 ] && echo "reference: $count exports, each with a comment and a man page"
exit $status
