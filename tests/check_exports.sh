#!/bin/sh
# SPDX-FileCopyrightText: the DIRir32 contributors
# SPDX-License-Identifier: MIT
# Compares the shared library's dynamic export table with the export lists.
# usage: check_exports.sh LIBRARY DEF MAP
set -eu
lib=$1 def=$2 map=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBRW]$/ {print $3}' | sed 's/@.*//' | sort -u >"$tmp/built"
sed -n '/^EXPORTS/,$p' "$def" | sed '1d; s/;.*//; s/[[:space:]]//g; /^$/d' | sort -u >"$tmp/def"
sed 's,/\*.*\*/,,g' "$map" | tr -s ' \t;' '\n' | grep -E '^[A-Za-z_][A-Za-z0-9_]*$' |
  grep -vE '^(global|local)$' | sort -u >"$tmp/map"
status=0
if ! diff -u "$tmp/def" "$tmp/map" >"$tmp/d1"; then
  echo "DIRir32.def and DIRir32.map list different names:"; cat "$tmp/d1"; status=1
fi
if ! diff -u "$tmp/def" "$tmp/built" >"$tmp/d2"; then
  echo "the built library's exports differ from DIRir32.def (- listed only, + built only):"; cat "$tmp/d2"; status=1
fi
[ $status -eq 0 ] && echo "export table matches: $(wc -l <"$tmp/def") names"
exit $status
