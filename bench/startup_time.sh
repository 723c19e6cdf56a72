#!/usr/bin/env bash
# From starting the program to its main window showing the list of 100,000
# licences, beside the sqlite3 shell reading the same rows in the list's
# order. The window is mapped only after the list has been read (showing the
# window reads it); a screenshot of the last run shows the rows.
# Usage: bench/startup_time.sh [build folder] [runs]; needs xvfb-run,
# xwininfo, import and sqlite3 (tools/setup.sh installs them).
set -euo pipefail
build=$(realpath "${1:-build}")
runs=${2:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cp "$build/pelvaris" "$work/"
"$build/bench/license_list_bench" --make-register "$work/data.mdb"
sqlite3 "$work/data.mdb" "DELETE FROM S_config;
  INSERT INTO S_config (CNAME, CVALUE) VALUES
    ('Ip', 'http://upload.invalid/data/uploadServlet?action=upload'),
    ('ZONE_CODE', '11010500'), ('MONITOR_ORG_NAME', '北京市食品药品监督管理局');"
mkdir -p "$work/config"
export XDG_CONFIG_DIRS=$work/config XDG_CONFIG_HOME=$work/config

now() { date +%s%N; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

shell_run() {
    local start
    start=$(now)
    sqlite3 "$work/data.mdb" \
        "select rowid, * from S_license order by LAST_UPDATE_TIME desc,CORP_NAME asc" >/dev/null
    echo $((($(now) - start) / 1000000))
}

cat >"$work/program_run.sh" <<'INNER'
#!/usr/bin/env bash
# One start of the program on the virtual display; prints milliseconds.
set -euo pipefail
cd "$1"
start=$(date +%s%N)
QT_QPA_PLATFORM=xcb ./pelvaris 2>/dev/null &
program=$!
until xwininfo -name Pelvaris 2>/dev/null | grep -q IsViewable; do sleep 0.005; done
end=$(date +%s%N)
sleep 0.5
import -window root "$1/screen.png"
kill "$program"
wait "$program" 2>/dev/null || true
echo $(((end - start) / 1000000))
INNER
chmod +x "$work/program_run.sh"

shell_run >/dev/null # both read a warm file
shell=$(for _ in $(seq "$runs"); do shell_run; done | median)
program=$(xvfb-run -a -s "-screen 0 1024x768x24" bash -c \
    "for i in \$(seq $((runs + 1))); do '$work/program_run.sh' '$work'; done" | tail -n "$runs" | median)
cp "$work/screen.png" "${SCREENSHOT:-/tmp/pelvaris_startup.png}"
echo "sqlite3 shell, rows in the list's order: ${shell} ms (median of $runs)"
echo "program start to the list shown:        ${program} ms (median of $runs)"
awk -v p="$program" -v s="$shell" 'BEGIN { printf "ratio: %.2f\n", p / s }'
