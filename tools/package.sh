#!/usr/bin/env bash
# Sets up, builds and packs the two releases into dist/:
#   pelvaris_VERSION_ARCH.deb        the Debian package (/usr/bin/pelvaris, data in /var/lib/pelvaris)
#   pelvaris-VERSION-portable.tar.gz one folder: the executable with the delivered data.mdb beside it
# The national bureau's upload server and the number it adds to a package's
# size before the verification digest come from the environment:
#   PELVARIS_UPLOAD_HOST=host[:port] PELVARIS_VERIFY_CODE_ADDEND=N tools/package.sh
# Without them the releases build, but cannot upload; the last lines say so,
# and dist/upload.txt keeps what they say.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
mkdir -p dist

# Always given, so that a value cached by an earlier run never stays behind.
host=${PELVARIS_UPLOAD_HOST:-upload.invalid}
addend=${PELVARIS_VERIFY_CODE_ADDEND:-0}
upload=(-DPELVARIS_UPLOAD_HOST="$host" -DPELVARIS_VERIFY_CODE_ADDEND="$addend")

# Debian's build flags with every hardening feature, as a Debian package is built.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
tools/setup.sh build-deb -DCMAKE_BUILD_TYPE=Release -DPELVARIS_BENCH=OFF -DPELVARIS_TESTS=OFF \
    -DPELVARIS_PACKAGE=deb -DCMAKE_INSTALL_PREFIX=/usr -DPELVARIS_DATA_DIR=/var/lib/pelvaris \
    "${upload[@]}" \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)"
cmake --build build-deb --target desktop_icons
(cd build-deb && cpack -B "$root/dist" >/dev/null)

tools/setup.sh build-portable -DCMAKE_BUILD_TYPE=Release -DPELVARIS_BENCH=OFF -DPELVARIS_TESTS=OFF \
    -DPELVARIS_PACKAGE=portable "${upload[@]}"
(cd build-portable && cpack -B "$root/dist" >/dev/null)

rm -rf dist/_CPack_Packages
ls -1 dist/*.deb dist/*.tar.gz
{
    echo "Uploads go to http://$host/data/uploadServlet?action=upload, verification code addend $addend."
    if [[ -z ${PELVARIS_UPLOAD_HOST:-} ]]; then
        echo "THESE PACKAGES CANNOT UPLOAD to the national bureau: PELVARIS_UPLOAD_HOST was not set,"
        echo "so every upload goes to upload.invalid, a name that never resolves. Set"
        echo "PELVARIS_UPLOAD_HOST and PELVARIS_VERIFY_CODE_ADDEND and run tools/package.sh again."
    elif [[ -z ${PELVARIS_VERIFY_CODE_ADDEND:-} ]]; then
        echo "PELVARIS_VERIFY_CODE_ADDEND was not set: the packages add 0, and the bureau's server"
        echo "refuses every upload unless it adds 0 too. Set it and run tools/package.sh again."
    fi
} | tee dist/upload.txt
