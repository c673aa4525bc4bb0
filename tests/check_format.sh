#!/usr/bin/env bash
# SPDX-FileCopyrightText: the DIRir32 contributors
# SPDX-License-Identifier: MIT
# The format check: every C and C++ file of the tree (or the paths given) as
# clang-format (.clang-format at the root) would write it. Lists the files
# that differ and fails; changes nothing. To see a file's changes:
#   clang-format FILE | diff -u FILE -
# Usage: tests/check_format.sh [PATH...]   (from anywhere in the tree)
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "clang-format is not installed (Debian: clang-format)"; exit 2; }
if [ $# -gt 0 ]; then
    mapfile -t files < <(git ls-files -- "$@" | grep -E '\.(c|cc|cpp|h|hpp)$' || true)
else
    # The public header is laid out by hand: clang-format cannot see through its
    # DIRIR_FN(Name)(...) declarations and would break each one after the macro.
    mapfile -t files < <(git ls-files -- src include tests fuzz bench sim tools collect examples |
        grep -E '\.(c|cc|cpp|h|hpp)$' | grep -vx 'include/DIRir32.h' || true)
fi
status=0
for f in "${files[@]}"; do
    if ! clang-format --dry-run -Werror "$f" >/dev/null 2>&1; then
        echo "needs formatting: $f"
        status=1
    fi
done
[ $status -eq 0 ] && echo "format check: ${#files[@]} files as clang-format writes them"
exit $status
