#!/bin/sh
# Installs the build into a temporary prefix and builds and runs the example
# program against it through find_package (shared and static library) and
# through pkg-config, each polling a simulated terminal played by the installed dirir.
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

# pkg-config --cflags --libs dirir32.
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
pc_libdir=$(pkg-config --variable=libdir dirir32)
# shellcheck disable=SC2046
"$cc" -o "$tmp/poll_terminal_pc" "$source/examples/poll_terminal.c" $(pkg-config --cflags --libs dirir32) \
  -Wl,-rpath,"$pc_libdir" || fail "building the example with pkg-config failed"
poll pkg-config "$tmp/poll_terminal_pc"
