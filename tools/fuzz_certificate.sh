#!/usr/bin/env bash
# Builds the certificate template's fuzz target with clang (libFuzzer, ASan,
# UBSan) into build-fuzz/, seeds it with the built-in templates and runs it for
# the given number of seconds (default 300). Findings land in build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-300}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DPELVARIS_FUZZ=ON -DPELVARIS_BENCH=OFF \
    -DPELVARIS_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz --parallel 4 --target certificate_template_fuzz

corpus=build-fuzz/corpus/certificate_template
mkdir -p "$corpus" build-fuzz/findings
cp assets/certificate-*.xml "$corpus/"
dictionary=build-fuzz/certificate_template.dict
{
    for word in certificate paper font family box variable left top width height vertical \
        middle size orientation landscape portrait margin-left margin-top margin-right \
        margin-bottom A3 A4 A5 B4 B5 '<![CDATA[' '<!DOCTYPE' '&#x20;' 'encoding="UTF-16"' \
        '1e308' 'nan' '-0'; do
        printf '"%s"\n' "$word"
    done
} >"$dictionary"

export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
status=0
build-fuzz/tests/fuzz/certificate_template_fuzz "$corpus" -dict="$dictionary" \
    -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=8192 -timeout=20 \
    -artifact_prefix=build-fuzz/findings/certificate_template- \
    >build-fuzz/certificate_template.log 2>&1 || status=1
grep -E "^#[0-9]+.*(DONE|pulse)|ERROR|SUMMARY" build-fuzz/certificate_template.log | tail -3
exit $status
