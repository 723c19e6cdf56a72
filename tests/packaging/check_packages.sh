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
    local shown=0
    for _ in $(seq 1 150); do
        if DISPLAY=$display xwininfo -root -tree 2>/dev/null | grep -q '"Pelvaris"'; then
            shown=1
            break
        fi
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    pkill -P "$pid" 2>/dev/null || true
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    if ((!shown)); then
        cat "$config/out.txt" >&2
        fail "$program did not show its main window"
    fi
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
add_rows "$tree/var/lib/pelvaris/data.mdb" 3
# The installed program keeps its data in /var/lib/pelvaris: show it the
# unpacked tree's folder there, in a mount namespace of its own.
if unshare -m true 2>/dev/null; then
    cat >"$work/installed.sh" <<NS
#!/bin/sh
exec unshare -m sh -c 'mount --bind "$tree/var/lib" /var/lib && exec "$tree/usr/bin/pelvaris"'
NS
    chmod +x "$work/installed.sh"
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
DPKG_ROOT=$tree sh "$tree/DEBIAN/postrm" remove
DPKG_ROOT=$tree sh "$tree/DEBIAN/postrm" purge | grep -q "kept" || fail "purge does not say the register is kept"
[[ $(count_rows "$tree/var/lib/pelvaris/data.mdb") == 3 ]] || fail "purge removed the register"

echo "== portable folder: a new one takes over the earlier register"
config=$work/portable-config
mkdir -p "$work/first" "$work/second"
tar xzf "$portable" -C "$work/first"
first=$(ls -d "$work"/first/pelvaris-*)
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
echo "packages OK"
