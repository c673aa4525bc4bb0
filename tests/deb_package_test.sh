#!/bin/sh
# SPDX-FileCopyrightText: the DIRir32 contributors
# SPDX-License-Identifier: MIT
# Builds the three Debian packages from a copy of the tree with
# dpkg-buildpackage (debian/), checks what each holds and where, and runs
# lintian on them: no error and no warning.
# usage: deb_package_test.sh SOURCE_DIR JOBS
set -eu
source=$1 jobs=${2:-4}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "debian package test: $*" >&2; exit 1; }
for tool in dpkg-buildpackage dh lintian; do
  command -v "$tool" >/dev/null || fail "$tool is missing (./dev installs dpkg-dev, debhelper, lintian)"
done

# The packages are built in a copy: dpkg-buildpackage writes beside debian/.
mkdir "$tmp/src"
(cd "$source" && tar --exclude=./build --exclude=./.git -cf - .) | tar -C "$tmp/src" -xf -
(cd "$tmp/src" && DEB_BUILD_OPTIONS="nocheck parallel=$jobs" dpkg-buildpackage -b -us -uc) \
  >"$tmp/build.log" 2>&1 || { tail -n 60 "$tmp/build.log"; fail "dpkg-buildpackage failed"; }

version=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -q DEB_HOST_MULTIARCH)
lib=./usr/lib/$multiarch
status=0
# has PACKAGE FILE...: the package holds each file.
has() {
  deb=$tmp/${1}_${version}_$arch.deb
  shift
  [ -f "$deb" ] || fail "$(basename "$deb") was not built"
  dpkg-deb -c "$deb" | awk '{print $6}' >"$tmp/contents"
  for f in "$@"; do
    grep -qx "$f" "$tmp/contents" || { echo "$(basename "$deb") lacks $f" >&2; status=1; }
  done
}
for p in libdirir32-2 libdirir32-dev dirir; do
  has "$p" "./usr/share/doc/$p/copyright" "./usr/share/doc/$p/changelog.gz"
  maintainer=$(dpkg-deb -f "$tmp/${p}_${version}_$arch.deb" Maintainer)
  echo "$maintainer" | grep -Eq '<[^@ ]+@[^@ ]+\.[a-z]+>$' || { echo "$p: maintainer '$maintainer' has no address" >&2; status=1; }
done
has libdirir32-2 "$lib/libDIRir32.so.2" "$lib/libDIRir32.so.${version}"
has libdirir32-dev ./usr/include/DIRir32.h "$lib/libDIRir32.so" "$lib/libDIRir32.a" \
  "$lib/cmake/DIRir32/DIRir32Config.cmake" "$lib/pkgconfig/dirir32.pc"
# The reference pages, when the tree makes them.
if [ -d "$source/doc" ] && grep -qs 'man3' "$source/cmake/DIRir32Docs.cmake"; then
  grep -q '^\./usr/share/man/man3/QVnetmOpen\.3\.gz$' "$tmp/contents" ||
    { echo "libdirir32-dev lacks the section-3 pages" >&2; status=1; }
fi
has dirir ./usr/bin/dirir ./usr/share/man/man1/dirir.1.gz
# The collector's service files, when the tree has them.
if [ -f "$source/collect/dirir-collect.service.in" ]; then
  grep -q '/systemd/system/dirir-collect\.service$' "$tmp/contents" ||
    { echo "dirir lacks the collector's service unit" >&2; status=1; }
  grep -Eq '^\./usr/share/doc/dirir/collect\.md(\.gz)?$' "$tmp/contents" ||
    { echo "dirir lacks the collector's guide" >&2; status=1; }
  has dirir ./etc/dirir/collect.toml
fi
if grep -q '^\./usr/share/man/.*[0-9]$' "$tmp/contents"; then echo "dirir has an uncompressed page" >&2; status=1; fi
dpkg-deb -f "$tmp/dirir_${version}_$arch.deb" Depends | grep -q 'libdirir32-2' ||
  { echo "dirir does not depend on libdirir32-2" >&2; status=1; }

lintian --fail-on error,warning --no-tag-display-limit "$tmp"/*_"$version"_"$arch".deb >"$tmp/lintian.log" 2>&1 ||
  { grep -v 'running with root privileges' "$tmp/lintian.log" >&2; echo "lintian reports errors or warnings" >&2; status=1; }
[ $status -eq 0 ] && echo "libdirir32-2, libdirir32-dev, dirir $version: lintian clean"
exit $status
