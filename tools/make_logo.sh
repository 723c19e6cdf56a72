#!/bin/sh
# Redraws assets/logo.jpg (82 x 82) and the window icon assets/pelvaris.png
# (256 x 256) with tools/make_logo.cpp.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
c++ -std=c++20 -fPIC -o "$work/make_logo" "$root/tools/make_logo.cpp" \
    $(pkg-config --cflags --libs Qt6Gui)
QT_QPA_PLATFORM=offscreen "$work/make_logo" "$root/assets/logo.jpg"
QT_QPA_PLATFORM=offscreen "$work/make_logo" "$root/assets/pelvaris.png" 256
