#!/usr/bin/env bash
# Makes the workbooks of the Excel import tests from their CSV sources with
# LibreOffice (libreoffice-calc-nogui): each tests/exchange/fixtures/import/NAME.csv
# becomes NAME.xls (Excel 97-2003) and NAME.xlsx beside it. The results are
# kept with the sources, so the tests need no office suite.
set -euo pipefail
cd "$(dirname "$0")/../tests/exchange/fixtures/import"
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
for source in *.csv; do
    for target in 'xls:MS Excel 97' 'xlsx:Calc MS Excel 2007 XML'; do
        soffice --headless "-env:UserInstallation=file://$profile" \
            --infilter="CSV:44,34,76,1" --convert-to "$target" --outdir . "$source" >/dev/null
    done
done
ls -l *.xls *.xlsx
