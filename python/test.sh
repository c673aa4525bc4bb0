#!/usr/bin/env bash
# SPDX-FileCopyrightText: the DIRir32 contributors
# SPDX-License-Identifier: MIT
# The Python package's checks, run by ./dev test: mypy --strict on the package,
# its examples, tests and benchmarks, pytest against the build tree, then the package installed
# from its source folder into a fresh venv (offline) and pytest again against
# the library and tool installed by cmake --install.
#   python/test.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
py=/usr/bin/python3  # Debian's interpreter: its python3-pytest, -mypy and -dbf
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

echo "-- mypy --strict"
(cd "$here" && "$py" -m mypy --strict --cache-dir "$tmp/mypy" src/dirir examples tests bench)

echo "-- pytest against the build tree ($build)"
(cd "$here" && PYTHONPATH="$here/src" DIRIR_LIBRARY="$build/libDIRir32.so.2" \
    DIRIR_TOOL="$build/dirir" "$py" -m pytest -q -p no:cacheprovider tests)

echo "-- pytest against an installed copy"
cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
lib=$(dirname "$(find "$tmp/prefix" -name 'libDIRir32.so.2' | head -n 1)")
# The source folder copied, so the build leaves nothing behind in the tree.
cp -r "$here" "$tmp/source"
rm -rf "$tmp/source/build" "$tmp/source/src/dirir.egg-info"
"$py" -m venv --system-site-packages "$tmp/venv"
"$tmp/venv/bin/pip" install -q --no-build-isolation --no-index --no-deps "$tmp/source"
"$tmp/venv/bin/pip" wheel -q --no-build-isolation --no-index --no-deps -w "$tmp/wheel" "$tmp/source"
"$py" - "$tmp"/wheel/dirir-*.whl <<'PY'
import sys, zipfile
names = zipfile.ZipFile(sys.argv[1]).namelist()
assert "dirir/py.typed" in names and "dirir/raw.py" in names, names
PY
# The library by its SONAME through the loader's path, the tool beside its prefix.
(cd "$tmp" && LD_LIBRARY_PATH="$lib" "$tmp/venv/bin/python" - "$tmp/venv" <<'PY'
import sys, dirir
assert dirir.__file__.startswith(sys.argv[1]), dirir.__file__
assert dirir.sim.tool().endswith("/prefix/bin/dirir"), dirir.sim.tool()
PY
)
(cd "$tmp" && LD_LIBRARY_PATH="$lib" "$tmp/venv/bin/python" -m pytest -q -p no:cacheprovider \
    --rootdir "$tmp" -c /dev/null "$here/tests")
