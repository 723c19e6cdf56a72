#!/usr/bin/env bash
# Installs what the build needs (Debian 12, as root) when it is missing, then
# configures and builds into the folder given as the first argument; further
# arguments go to CMake.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
    # one package per line, so that additions merge cleanly
    build-essential
    cmake
    ninja-build
    pkg-config
    qt6-base-dev
    qt6-base-dev-tools
    qt6-charts-dev
    libqt6opengl6-dev
    libqt6sql6-sqlite
    qt6-qpa-plugins
    qt6-translations-l10n
    libgl-dev
    libsqlite3-dev
    libcurl4-openssl-dev
    libzip-dev
    libxml2-dev
    libxlsxwriter-dev
    libbenchmark-dev
    fonts-noto-cjk
    xvfb
    xauth
    util-linux
    dpkg-dev
    fakeroot
    lintian
    desktop-file-utils
    appstream
    x11-utils
    zip
    python3-xlrd
    fonts-arphic-uming
    poppler-utils
    unzip
    libxml2-utils
    clang
    e2fsprogs
    sqlite3
    imagemagick
    postgresql-15
    libpq-dev
    libqt6sql6-psql
)
missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$package")
done
if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

build_dir=$1
shift
cmake -S . -B "$build_dir" -G Ninja "$@"
cmake --build "$build_dir" --parallel "$(nproc)"
