#!/usr/bin/env bash
# Sets up, builds and runs every test twice: once as built for use, once under
# AddressSanitizer and UndefinedBehaviorSanitizer (any finding fails the run).
set -euo pipefail
cd "$(dirname "$0")/.."
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

tools/setup.sh build -DPELVARIS_BENCH=ON
ctest --test-dir build --output-on-failure --parallel "$jobs"

tools/package.sh
tests/packaging/check_packages.sh

tools/setup.sh build-asan -DPELVARIS_SANITIZE=ON -DPELVARIS_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=0
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
ctest --test-dir build-asan --output-on-failure --parallel "$jobs"
