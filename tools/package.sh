#!/usr/bin/env bash
# Sets up, builds and packs the two releases into dist/:
#   pelvaris_VERSION_ARCH.deb        the Debian package (/usr/bin/pelvaris, data in /var/lib/pelvaris)
#   pelvaris-VERSION-portable.tar.gz one folder: the executable with the delivered data.mdb beside it
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
mkdir -p dist

# Debian's build flags with every hardening feature, as a Debian package is built.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
tools/setup.sh build-deb -DCMAKE_BUILD_TYPE=Release -DPELVARIS_BENCH=OFF -DPELVARIS_TESTS=OFF \
    -DPELVARIS_PACKAGE=deb -DCMAKE_INSTALL_PREFIX=/usr -DPELVARIS_DATA_DIR=/var/lib/pelvaris \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)"
cmake --build build-deb --target desktop_icons
(cd build-deb && cpack -B "$root/dist" >/dev/null)

tools/setup.sh build-portable -DCMAKE_BUILD_TYPE=Release -DPELVARIS_BENCH=OFF -DPELVARIS_TESTS=OFF \
    -DPELVARIS_PACKAGE=portable
(cd build-portable && cpack -B "$root/dist" >/dev/null)

rm -rf dist/_CPack_Packages
ls -1 dist/*.deb dist/*.tar.gz
