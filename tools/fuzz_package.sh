#!/usr/bin/env bash
# Builds the package import's fuzz targets with clang (libFuzzer, ASan, UBSan)
# into build-fuzz/, seeds them with the package fixtures (and the documents
# inside them) and runs each for the given number of seconds (default 300).
# Findings land in build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-300}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DPELVARIS_FUZZ=ON -DPELVARIS_BENCH=OFF \
    -DPELVARIS_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz --parallel 4 --target package_xml_fuzz package_unpack_fuzz

corpus=build-fuzz/corpus
mkdir -p "$corpus"/{package_xml,package_unpack} build-fuzz/findings
cp tests/exchange/package/fixtures/*.zip tests/exchange/package/fixtures/*.unc \
    "$corpus/package_unpack/"
/usr/bin/python3 - "$corpus/package_xml" tests/exchange/package/fixtures <<'PY'
import glob, os, sys, zipfile
corpus, fixtures = sys.argv[1:3]
for path in glob.glob(os.path.join(fixtures, "*")):
    try:
        archive = zipfile.ZipFile(path)
        for info in archive.infolist():
            if info.filename.lower().endswith(".xml"):
                data = archive.read(info)
                open(os.path.join(corpus, f"{os.path.basename(path)}-{len(data)}.xml"), "wb").write(data)
    except Exception:
        pass
open(os.path.join(corpus, "small.xml"), "wb").write(
    b'<?xml version="1.0" encoding="GBK"?><DATA><CorpDetail><C_c_corp_info><corp_name>A'
    b'</corp_name></C_c_corp_info><S_c_corp_add><drug_license_num>1</drug_license_num>'
    b'</S_c_corp_add><C_c_storehouse_info_list><C_c_storehouse_info><address>B</address>'
    b'</C_c_storehouse_info></C_c_storehouse_info_list></CorpDetail></DATA>')
PY

export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
dictionary=build-fuzz/package_xml.dict
{
    for name in DATA CorpDetail C_c_corp_info S_c_corp_add C_c_storehouse_info_list \
        C_c_storehouse_info C_c_change_info_list C_c_change_info C_c_worker_info_list \
        C_c_worker_info corp_name drug_license_num address '<![CDATA[' '<!DOCTYPE' \
        'encoding="gb2312"' 'encoding="UTF-16"' 'xml:id="a"'; do
        printf '"%s"\n' "$name"
    done
} >"$dictionary"
pids=()
for target in package_xml package_unpack; do
    extra=()
    [[ $target == package_xml ]] && extra=(-dict="$dictionary")
    build-fuzz/tests/fuzz/${target}_fuzz "$corpus/$target" "${extra[@]}" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=65536 -timeout=20 \
        -artifact_prefix=build-fuzz/findings/${target}- >build-fuzz/${target}.log 2>&1 &
    pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
for target in package_xml package_unpack; do
    echo "== $target"; grep -E "^#[0-9]+.*(DONE|pulse)|ERROR|SUMMARY" build-fuzz/${target}.log | tail -3
done
exit $status
