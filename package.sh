#!/usr/bin/env bash
# Builds the Debian package dist/kazanami_VERSION_ARCH.deb and checks it
# with lintian: a Release build with Debian's hardening flags in
# build-package/ and the browser build's site from ./web.sh, installed under
# /usr into a staging folder, its library dependencies found by
# dpkg-shlibdeps, packed by dpkg-deb. Works on its own or after ./play.sh;
# needs no root (sudo only to install what is missing).
set -euo pipefail
cd "$(dirname "$0")"
umask 022
tools/setup.sh package web

build=build-package
stage="$build/stage"
work="$build/deb"

# The page that the relay's service serves, built with the browser build's
# own flags.
echo "building the browser page"
./web.sh >/dev/null

# Debian's compiler and linker flags for a package, hardening included.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"

echo "configuring"
mkdir -p "$build"
if ! cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKZ_TESTS=OFF -DKZ_BENCH=OFF \
    -DCMAKE_INSTALL_PREFIX=/usr -DKZ_WEB_SITE="$PWD/build-web/site" -DCMAKE_CXX_FLAGS="$CXXFLAGS $CPPFLAGS" \
    -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" >"$build/configure.log" 2>&1; then
  cat "$build/configure.log" >&2
  exit 1
fi
echo "building"
cmake --build "$build" -j"$(nproc)" --target installed

echo "packing"
rm -rf "$stage" "$work"
DESTDIR="$PWD/$stage" cmake --install "$build" >/dev/null
# As Debian's own packaging strips: symbols and the compiler's notes.
strip --remove-section=.comment --remove-section=.note --strip-unneeded "$stage"/usr/games/*
# shellcheck source=/dev/null
. "$build/packaging/release"  # VERSION and DATE, from CMakeLists.txt

# dpkg's tools want the layout of a Debian source package.
mkdir -p "$work/debian" "$stage/DEBIAN"
cp packaging/deb/control "$work/debian/control"
sed -e "s/@VERSION@/$VERSION/" -e "s/@DATE@/$(LC_ALL=C date -R -u -d "$DATE")/" \
  packaging/deb/changelog.in >"$work/debian/changelog"
# A native package's changelog, compressed without a time stamp.
gzip -9n <"$work/debian/changelog" >"$stage/usr/share/doc/kazanami/changelog.gz"
stage_abs="$PWD/$stage"
(cd "$work" &&
  dpkg-shlibdeps -Tdebian/substvars "$stage_abs"/usr/games/* &&
  dpkg-gencontrol -pkazanami -P"$stage_abs" -Tdebian/substvars)
# Everything in /etc is a conffile: dpkg keeps the host's changes to it on
# upgrade and tracks its checksum itself, so md5sums lists the rest.
(cd "$stage" && find etc -type f | sed 's#^#/#' | sort >DEBIAN/conffiles)
(cd "$stage" && find . -path ./DEBIAN -prune -o -path ./etc -prune -o -type f -printf '%P\0' |
  sort -z | xargs -0 md5sum >DEBIAN/md5sums)

arch=$(dpkg-architecture -qDEB_HOST_ARCH)
deb="dist/kazanami_${VERSION}_${arch}.deb"
mkdir -p dist
rm -f dist/kazanami_*.deb
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "built $deb"

echo "checking with lintian"
# Errors fail the package; warnings are listed, and the README says which
# ones are kept and why.
lintian --fail-on error --display-info "$deb"
echo "$deb: no lintian errors"
