#!/usr/bin/env bash
# Builds the workbook readers' fuzz targets with clang (libFuzzer, ASan, UBSan)
# into build-fuzz/, seeds them with the test fixtures and runs each for the
# given number of seconds (default 300). shared_strings_fuzz also checks that
# a table read in pieces reads as in one. Findings land in build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-300}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DPELVARIS_FUZZ=ON -DPELVARIS_BENCH=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz --parallel 4 --target compound_file_fuzz biff_fuzz xlsx_fuzz shared_strings_fuzz

corpus=build-fuzz/corpus
mkdir -p "$corpus"/{compound_file,biff,xlsx,shared_strings} build-fuzz/findings
cp tests/exchange/fixtures/*.xls "$corpus/compound_file/"
cp tests/exchange/fixtures/*.xlsx "$corpus/xlsx/"
# The workbook streams of the .xls fixtures, a small BIFF5 stream, and the
# .xlsx fixtures' parts joined by 0x01 (the split form of xlsx_fuzz).
/usr/bin/python3 - "$corpus" tests/exchange/fixtures <<'PY'
import glob, os, struct, sys, zipfile
import xlrd.compdoc
corpus, fixtures = sys.argv[1:3]
for path in glob.glob(os.path.join(fixtures, "*.xls")):
    doc = xlrd.compdoc.CompDoc(open(path, "rb").read(), logfile=open(os.devnull, "w"))
    name = os.path.basename(path)
    open(os.path.join(corpus, "biff", name + ".stream"), "wb").write(doc.get_named_stream("Workbook"))
def rec(t, d): return struct.pack("<HH", t, len(d)) + d
bof = lambda dt: rec(0x0809, struct.pack("<HHII", 0x0500, dt, 0, 0))
label = "企业名称".encode("gbk")
sheet = bof(0x10) + rec(0x0204, struct.pack("<HHHH", 0, 0, 0, len(label)) + label) + \
    rec(0x0203, struct.pack("<HHHd", 1, 0, 1, 45306.0)) + rec(0x000A, b"")
fmt = "yyyy年m月d日".encode("gbk")
globals_ = bof(5) + rec(0x0042, struct.pack("<H", 936)) + rec(0x041E, struct.pack("<HB", 164, len(fmt)) + fmt) + \
    rec(0x00E0, struct.pack("<HH", 0, 0) + bytes(12)) + rec(0x00E0, struct.pack("<HH", 0, 164) + bytes(12))
boundsheet_len = 4 + 6 + 1 + 6
offset = len(globals_) + boundsheet_len + 4
stream = globals_ + rec(0x0085, struct.pack("<IBBB", offset, 0, 0, 6) + b"Sheet1") + rec(0x000A, b"") + sheet
open(os.path.join(corpus, "biff", "biff5.stream"), "wb").write(stream)
for path in glob.glob(os.path.join(fixtures, "*.xlsx")):
    z = zipfile.ZipFile(path)
    names = ["xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/sharedStrings.xml",
             "xl/styles.xml", "xl/worksheets/sheet1.xml"]
    parts = [z.read(n) if n in z.namelist() else b"" for n in names]
    open(os.path.join(corpus, "xlsx", os.path.basename(path) + ".parts"), "wb").write(b"\x01".join(parts))
    if parts[2]:
        open(os.path.join(corpus, "shared_strings", os.path.basename(path) + ".xml"), "wb").write(parts[2])
PY

export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
pids=()
for target in compound_file biff xlsx shared_strings; do
    build-fuzz/tests/fuzz/${target}_fuzz "$corpus/$target" -max_total_time="$seconds" \
        -rss_limit_mb=2048 -max_len=262144 -timeout=20 \
        -artifact_prefix=build-fuzz/findings/${target}- >build-fuzz/${target}.log 2>&1 &
    pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
for target in compound_file biff xlsx shared_strings; do
    echo "== $target"; grep -E "^#[0-9]+.*(DONE|pulse)|ERROR|SUMMARY" build-fuzz/${target}.log | tail -3
done
exit $status
