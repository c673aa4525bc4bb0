#!/bin/sh
# SPDX-FileCopyrightText: the DIRir32 contributors
# SPDX-License-Identifier: MIT
# Installs the build into a temporary prefix and builds and runs the example
# programs against it through find_package (shared and static library) and
# through pkg-config (shared, and static from Libs.private): each polls a
# simulated terminal played by the installed dirir, and each converts a
# stock list to a DBF table (the converters need the maths library).
# usage: install_test.sh BUILD_DIR SOURCE_DIR CMAKE C_COMPILER
set -eu
build=$1 source=$2 cmake=$3 cc=$4
tmp=$(mktemp -d)
sim_pid=
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "install test: $*" >&2; exit 1; }

prefix=$tmp/prefix
"$cmake" --install "$build" --prefix "$prefix" >"$tmp/install.log" || { cat "$tmp/install.log"; fail "install failed"; }

libdir=$(sed -n 's,^libdir=\${prefix}/,,p' "$build/dirir32.pc")
for f in include/DIRir32.h "$libdir/libDIRir32.so.2.36.0" "$libdir/libDIRir32.so.2" "$libdir/libDIRir32.so" \
         "$libdir/libDIRir32.a" "$libdir/cmake/DIRir32/DIRir32Config.cmake" \
         "$libdir/cmake/DIRir32/DIRir32ConfigVersion.cmake" "$libdir/pkgconfig/dirir32.pc" bin/dirir; do
  [ -e "$prefix/$f" ] || fail "$f not installed"
done
[ "$(readlink "$prefix/$libdir/libDIRir32.so")" = libDIRir32.so.2 ] || fail "libDIRir32.so does not link to libDIRir32.so.2"
soname=$(objdump -p "$prefix/$libdir/libDIRir32.so.2.36.0" | sed -n 's/^ *SONAME *//p')
[ "$soname" = libDIRir32.so.2 ] || fail "SONAME is '$soname', not libDIRir32.so.2"
if [ -e "$build/dirir.1" ]; then
  [ -e "$prefix/share/man/man1/dirir.1" ] || fail "man page not installed"
fi

# poll LABEL PROGRAM: runs PROGRAM against a fresh simulated terminal 1.
poll() {
  "$prefix/bin/dirir" sim terminals --pty --count 1 --queue "1:hello from $1" --seconds 60 \
    >"$tmp/sim_$1.out" 2>"$tmp/sim_$1.err" &
  sim_pid=$!
  i=0
  until [ -s "$tmp/sim_$1.out" ]; do
    i=$((i + 1)); [ $i -le 100 ] || fail "the simulated terminal did not start"
    sleep 0.1
  done
  pty=$(head -n 1 "$tmp/sim_$1.out")
  out=$("$2" "$pty") || fail "$1: the example failed on $pty ($?)"
  [ "$out" = "terminal 01: hello from $1" ] || fail "$1: the example printed '$out'"
  echo "$1: $out"
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
  sim_pid=
}

# find_package(DIRir32 2.36), DIRir32::DIRir32 and DIRir32::DIRir32_static.
"$cmake" -S "$source/examples" -B "$tmp/cmake" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" \
  >"$tmp/cmake.log" 2>&1 || { cat "$tmp/cmake.log"; fail "configuring the example with find_package failed"; }
"$cmake" --build "$tmp/cmake" >"$tmp/cmake_build.log" 2>&1 || { cat "$tmp/cmake_build.log"; fail "building the example failed"; }
poll find_package "$tmp/cmake/poll_terminal"
poll find_package_static "$tmp/cmake/poll_terminal_static"
printf '7,1.5,apples\r\n42,-2.25,"pears, green"\r\n' >"$tmp/stock.csv"

# convert LABEL PROGRAM: the stock list through a data file into a DBF of 2 records.
convert() {
  rm -f "$tmp/stock.dat" "$tmp/stock.dbf"
  "$2" "$tmp/stock.csv" "$tmp/stock.dat" "$tmp/stock.dbf" >"$tmp/convert.out" 2>&1 ||
    { cat "$tmp/convert.out"; fail "$1: the converter example failed"; }
  records=$(od -An -tu4 -j4 -N4 "$tmp/stock.dbf" | tr -d ' ')
  [ "$records" = 2 ] || fail "$1: the DBF holds '$records' records, not 2"
  echo "$1: stock list converted, $records records"
}
convert find_package "$tmp/cmake/stock_to_dbf"
convert find_package_static "$tmp/cmake/stock_to_dbf_static"

# pkg-config --cflags --libs dirir32.
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
pc_libdir=$(pkg-config --variable=libdir dirir32)
# shellcheck disable=SC2046
"$cc" -o "$tmp/poll_terminal_pc" "$source/examples/poll_terminal.c" $(pkg-config --cflags --libs dirir32) \
  -Wl,-rpath,"$pc_libdir" || fail "building the example with pkg-config failed"
poll pkg-config "$tmp/poll_terminal_pc"
# Without a run path the loader looks only in the system's directories, and
# LD_LIBRARY_PATH names the private prefix (doc/packaging.md).
# shellcheck disable=SC2046
"$cc" -o "$tmp/poll_terminal_nopath" "$source/examples/poll_terminal.c" $(pkg-config --cflags --libs dirir32) ||
  fail "building the example without a run path failed"
if env -u LD_LIBRARY_PATH "$tmp/poll_terminal_nopath" /dev/null 2>"$tmp/loader.err"; then
  fail "the example without a run path found the library by itself"
fi
grep -q 'libDIRir32.so.2' "$tmp/loader.err" || { cat "$tmp/loader.err"; fail "the loader did not name the library"; }
printf '#!/bin/sh\nLD_LIBRARY_PATH="%s" exec "%s" "$@"\n' "$pc_libdir" "$tmp/poll_terminal_nopath" >"$tmp/with_path"
chmod +x "$tmp/with_path"
poll LD_LIBRARY_PATH "$tmp/with_path"

# pkg-config --static: the archive and everything it needs (Libs.private).
static_libs=$(pkg-config --static --libs dirir32 | sed 's/-lDIRir32\b/-l:libDIRir32.a/')
case " $(pkg-config --static --libs dirir32) " in *" -lm "*) ;; *) fail "Libs.private lacks -lm" ;; esac
# shellcheck disable=SC2086
"$cc" -o "$tmp/stock_to_dbf_pc_static" "$source/examples/stock_to_dbf.c" $(pkg-config --cflags dirir32) \
  $static_libs || fail "linking the converter example statically with pkg-config --static failed"
objdump -p "$tmp/stock_to_dbf_pc_static" | grep -q 'NEEDED.*libDIRir32' &&
  fail "the pkg-config --static example still needs the shared library"
convert pkg-config_static "$tmp/stock_to_dbf_pc_static"
