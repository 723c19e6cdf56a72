#!/usr/bin/env bash
# Checks the two releases that tools/package.sh made in dist/: the metadata
# validates, the .deb passes lintian without errors or warnings, its maintainer
# scripts set up and keep a register, and both the installed tree and the
# portable folder start to their main window. Moving a portable folder, or
# unpacking a new one beside an earlier one, keeps the register.
set -euo pipefail
cd "$(dirname "$0")/../.."
deb=$(ls dist/pelvaris_*.deb)
portable=$(ls dist/pelvaris-*-portable.tar.gz)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

echo "== metadata"
desktop-file-validate assets/desktop/org.pelvaris.Pelvaris.desktop
appstreamcli validate --no-net assets/desktop/org.pelvaris.Pelvaris.metainfo.xml
echo "== lintian"
lintian --allow-root "$deb" | tee "$work/lintian.txt"
if grep -q '^E:' "$work/lintian.txt"; then fail "lintian reports errors"; fi
if grep -q '^W:' "$work/lintian.txt"; then fail "lintian reports warnings"; fi

# Licence rows and the office's settings for a register; its row count.
add_rows() {
    /usr/bin/python3 - "$1" "$2" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
for i in range(int(sys.argv[2])):
    db.execute("INSERT INTO S_license (ID, CORP_NAME, LICENSE_NUM, STATUS, LAST_UPDATE_TIME)"
               " VALUES (?, ?, ?, 0, '2026-12-20 10:00:00')",
               ("%032X" % (i + 1), "企业%d" % i, "京AA%07d" % i))
for name, value in (("ZONE_CODE", "11010100"), ("MONITOR_ORG_NAME", "北京市东城区药品监督管理局")):
    db.execute("INSERT INTO S_config (CNAME, CVALUE) VALUES (?, ?)", (name, value))
db.commit()
PY
}
count_rows() {
    /usr/bin/python3 -c 'import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute("SELECT COUNT(*) FROM S_license").fetchone()[0])' "$1"
}

# Starts a program on an X display of its own with its own machine-wide value,
# waits until its main window "Pelvaris" is mapped, then ends it.
start_to_main_window() {
    local program=$1 config=$2
    mkdir -p "$config/dirs" "$config/home"
    local display=:$((90 + RANDOM % 400))
    Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    local xvfb=$!
    sleep 0.5
    DISPLAY=$display QT_QPA_PLATFORM=xcb XDG_CONFIG_DIRS="$config/dirs" \
        XDG_CONFIG_HOME="$config/home" "$program" >"$config/out.txt" 2>&1 &
    local pid=$!
    local shown=0 window=
    for _ in $(seq 1 150); do
        window=$(DISPLAY=$display xwininfo -root -tree 2>/dev/null | awk '/"Pelvaris"/ && !found {print $1; found=1}' || true)
        if [[ -n $window ]]; then
            shown=1
            break
        fi
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    # The window shows the program's icon, not the toolkit's.
    if ((shown)); then
        DISPLAY=$display xprop -id "$window" _NET_WM_ICON WM_CLASS >"$config/window.txt" 2>&1 || true
    fi
    pkill -P "$pid" 2>/dev/null || true
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    if ((!shown)); then
        cat "$config/out.txt" >&2
        fail "$program did not show its main window"
    fi
    grep -q '^_NET_WM_ICON(CARDINAL) = ' "$config/window.txt" ||
        fail "$program shows no icon of its own: $(head -c 300 "$config/window.txt")"
    # The window belongs to the menu entry, which names its class.
    local class
    class=$(sed -n 's/^StartupWMClass=//p' assets/desktop/org.pelvaris.Pelvaris.desktop)
    grep -qxF "WM_CLASS(STRING) = \"$class\", \"$class\"" "$config/window.txt" ||
        fail "$program's window is not of the menu entry's class $class: $(grep WM_CLASS "$config/window.txt")"
}

echo "== .deb: unpacked, set up by its postinst, started"
tree=$work/deb
dpkg-deb -x "$deb" "$tree"
dpkg-deb -e "$deb" "$tree/DEBIAN"
DPKG_ROOT=$tree sh "$tree/DEBIAN/postinst" configure
[[ -f $tree/var/lib/pelvaris/data.mdb ]] || fail "postinst did not deliver data.mdb"
cmp -s "$tree/var/lib/pelvaris/data.mdb" "$tree/usr/share/pelvaris/data.mdb.delivered" ||
    fail "delivered data.mdb differs from the template"
[[ $(stat -c %a "$tree/var/lib/pelvaris") == 2775 ]] || fail "data folder is not 2775"
# The administrator's tool is installed beside the program and runs.
tool_status=0
"$tree/usr/bin/pelvaris-register" >/dev/null 2>"$work/tool.txt" || tool_status=$?
[[ $tool_status == 2 ]] && grep -qF "用法：" "$work/tool.txt" ||
    fail "the installed pelvaris-register does not run: $(cat "$work/tool.txt")"
add_rows "$tree/var/lib/pelvaris/data.mdb" 3
# The installed program keeps its data in /var/lib/pelvaris: show it the
# unpacked tree's folder there, in a mount namespace of its own.
# Writes a script that starts a program where /var/lib is the unpacked tree's.
with_installed_tree() {
    cat >"$1" <<NS
#!/bin/sh
exec unshare -m sh -c 'mount --bind "$tree/var/lib" /var/lib && exec "$2"'
NS
    chmod +x "$1"
}
namespaces=0
if unshare -m true 2>/dev/null; then
    namespaces=1
    with_installed_tree "$work/installed.sh" "$tree/usr/bin/pelvaris"
    start_to_main_window "$work/installed.sh" "$work/deb-config"
    [[ $(count_rows "$tree/var/lib/pelvaris/data.mdb") == 3 ]] || fail "installed register changed"
else
    echo "SKIP: no mount namespace here, the installed program is not started"
fi

echo "== .deb: upgrade, removal and purge keep the register"
DPKG_ROOT=$tree sh "$tree/DEBIAN/postinst" configure 0.1
[[ $(count_rows "$tree/var/lib/pelvaris/data.mdb") == 3 ]] || fail "upgrade replaced the register"
# An administrator who narrowed the folder's rights with dpkg-statoverride
# keeps them; a register linked to a disk not mounted during the upgrade is
# not replaced by the delivered one.
mkdir -p "$tree/var/lib/dpkg"
touch "$tree/var/lib/dpkg/statoverride"
dpkg-statoverride --root "$tree" --add root root 2770 /var/lib/pelvaris
chmod 2770 "$tree/var/lib/pelvaris"
mv "$tree/var/lib/pelvaris/data.mdb" "$work/register.mdb"
ln -s "$work/unmounted/data.mdb" "$tree/var/lib/pelvaris/data.mdb"
DPKG_ROOT=$tree sh "$tree/DEBIAN/postinst" configure 0.1
[[ $(stat -c %a "$tree/var/lib/pelvaris") == 2770 ]] || fail "upgrade undid the administrator's rights"
[[ -L $tree/var/lib/pelvaris/data.mdb ]] || fail "upgrade replaced a linked register"
rm "$tree/var/lib/pelvaris/data.mdb"
mv "$work/register.mdb" "$tree/var/lib/pelvaris/data.mdb"
[[ $(count_rows "$tree/var/lib/pelvaris/data.mdb") == 3 ]] || fail "register lost"
# Beside the register: the logs, the work folders, upload packages, a backup.
data=$tree/var/lib/pelvaris
mkdir -p "$data/log" "$data/tempdir/run" "$data/exporttemp"
touch "$data/log/20261220.log" "$data/tempdir/run/tmp.xml" "$data/data.xml" \
    "$data/11010100_20261220100000.dat" "$data/data.mdb.2026-12-01"
kept=$(cd "$data" && find . | sort)
for action in remove purge; do
    DPKG_ROOT=$tree sh "$tree/DEBIAN/postrm" "$action" >"$work/$action.txt"
    grep -qF "$data is kept" "$work/$action.txt" || fail "$action does not say where the register is kept"
    for name in data.mdb log/ tempdir/ exporttemp/ data.xml 11010100_20261220100000.dat \
        data.mdb.2026-12-01; do
        grep -qF "pelvaris:   $name" "$work/$action.txt" || fail "$action does not say $name is kept"
    done
    [[ $(cd "$data" && find . | sort) == "$kept" ]] || fail "$action removed files of the register's folder"
done
[[ $(count_rows "$data/data.mdb") == 3 ]] || fail "purge removed the register"

echo "== portable folder: a new one takes over the earlier register"
config=$work/portable-config
mkdir -p "$work/first" "$work/second"
tar xzf "$portable" -C "$work/first"
first=$(ls -d "$work"/first/pelvaris-*)
[[ -x $first/pelvaris-register ]] || fail "the portable folder lacks pelvaris-register"
add_rows "$first/data.mdb" 5
start_to_main_window "$first/pelvaris" "$config"
tar xzf "$portable" -C "$work/second"
second=$(ls -d "$work"/second/pelvaris-*)
start_to_main_window "$second/pelvaris" "$config"
[[ $(count_rows "$second/data.mdb") == 5 ]] || fail "the new folder did not take over the register"

echo "== portable folder: moved, keeps its register"
mv "$second" "$work/moved"
start_to_main_window "$work/moved/pelvaris" "$config"
[[ $(count_rows "$work/moved/data.mdb") == 5 ]] || fail "the moved folder lost its register"
echo "== the installed register and portable folders each keep their own"
if ((namespaces)); then
    data=$tree/var/lib/pelvaris
    portable_register=$work/moved/data.mdb
    # The installed program started after a portable folder: it takes nothing.
    cp "$config/dirs/S_License.ini" "$work/value-before.ini"
    start_to_main_window "$work/installed.sh" "$config"
    [[ $(count_rows "$data/data.mdb") == 3 ]] || fail "the installed program took a portable register"
    [[ $(count_rows "$portable_register") == 5 ]] || fail "a portable register was taken away"
    cmp -s "$config/dirs/S_License.ini" "$work/value-before.ini" ||
        fail "the installed program wrote the machine-wide value"
    # A portable folder started where an earlier installed version named its
    # own folder in the machine-wide value: each keeps its register.
    printf '[General]\nMdbDataDirectory_Drug=/var/lib/pelvaris/\n' >"$config/dirs/S_License.ini"
    with_installed_tree "$work/portable.sh" "$work/moved/pelvaris"
    start_to_main_window "$work/portable.sh" "$config"
    [[ $(count_rows "$data/data.mdb") == 3 ]] || fail "a portable folder took the installed register"
    [[ $(count_rows "$portable_register") == 5 ]] || fail "the portable folder lost its register"
    grep -qxF "MdbDataDirectory_Drug=$work/moved/" "$config/dirs/S_License.ini" ||
        fail "the portable folder did not name itself: $(cat "$config/dirs/S_License.ini")"
else
    echo "SKIP: no mount namespace here, the installed program is not started"
fi

echo "== upload server: the environment's, else said plainly"
host=${PELVARIS_UPLOAD_HOST:-upload.invalid}
addend=${PELVARIS_VERIFY_CODE_ADDEND:-0}
for build in build-deb build-portable; do
    grep -qxF "PELVARIS_UPLOAD_HOST:STRING=$host" "$build/CMakeCache.txt" ||
        fail "$build was not built for the upload host $host"
    grep -qxF "PELVARIS_VERIFY_CODE_ADDEND:STRING=$addend" "$build/CMakeCache.txt" ||
        fail "$build was not built with the verification code addend $addend"
done
for program in "$tree/usr/bin/pelvaris" "$work/moved/pelvaris"; do
    strings -el "$program" >"$work/strings.txt"
    grep -qxF "$host" "$work/strings.txt" || fail "$program does not upload to $host"
done
grep -qF "http://$host/data/uploadServlet?action=upload" dist/upload.txt ||
    fail "dist/upload.txt does not name the upload address"
if [[ -z ${PELVARIS_UPLOAD_HOST:-} ]]; then
    grep -q "CANNOT UPLOAD" dist/upload.txt || fail "tools/package.sh does not say the packages cannot upload"
fi
echo "packages OK"
