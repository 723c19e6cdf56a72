#!/usr/bin/env bash
# Sets up, builds and starts Pelvaris.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh build
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    echo "No display. Start the program on a virtual one with:  xvfb-run -a tools/run.sh"
    echo "or set DISPLAY to a running X server."
    exit 1
fi
exec build/pelvaris
