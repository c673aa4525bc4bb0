#!/bin/sh
# Builds the Debian package with cpack and checks that it holds the library,
# the header, the CMake and pkg-config files and the tool.
# usage: deb_package_test.sh BUILD_DIR CPACK LIBDIR
set -eu
build=$1 cpack=$2 lib=./usr/$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$tmp" >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log"; echo "cpack -G DEB failed" >&2; exit 1; }
deb=$(ls "$tmp"/*.deb)
dpkg-deb -c "$deb" | awk '{print $6}' >"$tmp/contents"
status=0
for f in ./usr/include/DIRir32.h "$lib/libDIRir32.so.2.36.0" "$lib/libDIRir32.so.2" "$lib/libDIRir32.so" \
         "$lib/libDIRir32.a" "$lib/cmake/DIRir32/DIRir32Config.cmake" "$lib/pkgconfig/dirir32.pc" \
         ./usr/bin/dirir; do
  grep -qx "$f" "$tmp/contents" || { echo "$(basename "$deb") lacks $f" >&2; status=1; }
done
[ "$(dpkg-deb -f "$deb" Package)" = dirir32 ] || { echo "package name is not dirir32" >&2; status=1; }
[ $status -eq 0 ] && echo "$(basename "$deb"): $(wc -l <"$tmp/contents") entries, depends on $(dpkg-deb -f "$deb" Depends)"
exit $status
