#!/usr/bin/env bash
# Checks the Debian package of a build: what it holds and declares, its desktop entry and
# metadata, lintian, installing and removing it, and the installed program seeding a fresh
# user's own data folder.
# Usage: scripts/check-package.sh [build folder, default build/plain]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build/plain}" && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb="$build/birthdesk_${version}_amd64.deb"

fail() {
    echo "check-package: $*" >&2
    exit 1
}
[ -f "$deb" ] || fail "no package $deb"
scratch=$(mktemp -d)
pid=""
cleanup() {
    [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

# Control data: name, version and the run-time dependencies.
info=$(dpkg-deb --info "$deb")
for field in "Package: birthdesk" "Version: $version" "Architecture: amd64"; do
    grep -qx " $field" <<<"$info" || fail "control lacks '$field'"
done
depends=$(sed -n 's/^ Depends: //p' <<<"$info")
for dep in libqt6core6 libqt6gui6 libqt6widgets6 libqt6printsupport6 libsqlite3-0 libsodium23 \
    zlib1g libxlsxwriter fonts-noto-cjk qt6-translations-l10n; do
    grep -q "\(^\|, \)$dep" <<<"$depends" || fail "Depends lacks $dep: $depends"
done

# Contents: the program, one desktop entry, its icon and its metadata.
contents=$(dpkg-deb --contents "$deb" | awk '{print $NF}')
has() { grep -qx "./$1" <<<"$contents" || fail "package lacks /$1"; }
has usr/bin/birthdesk
entries=$(grep -c '^\./usr/share/applications/.*\.desktop$' <<<"$contents" || true)
[ "$entries" = 1 ] || fail "package holds $entries desktop entries"
id=$(grep '^\./usr/share/applications/.*\.desktop$' <<<"$contents" | sed 's|.*/||; s|\.desktop$||')
has "usr/share/icons/hicolor/scalable/apps/$id.svg"
has "usr/share/metainfo/$id.metainfo.xml"

root="$scratch/root"
dpkg -x "$deb" "$root"
entry="$root/usr/share/applications/$id.desktop"
desktop-file-validate "$entry"
for line in "Name=出生医学证明管理系统" "Exec=birthdesk" "Icon=$id" "Categories=Office;"; do
    grep -qx "$line" "$entry" || fail "desktop entry lacks '$line'"
done
grep -q '^GenericName=[ -~]*$' "$entry" || fail "desktop entry lacks an English GenericName"
appstreamcli validate --no-net "$root/usr/share/metainfo/$id.metainfo.xml"
appstreamcli validate-tree --no-net "$root"
lintian --fail-on error "$deb"

# Every dependency can be met here; installed for real (as root, when it is not installed
# already) it puts its files in place and a purge takes every one away again.
apt-get install -s "$deb" >/dev/null
if [ "$(id -u)" -eq 0 ] && ! dpkg-query -W -f='${Status}' birthdesk 2>/dev/null | grep -q installed; then
    trap 'apt-get purge -y birthdesk >/dev/null 2>&1 || true; cleanup' EXIT
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$deb" >/dev/null
    files=$(dpkg-query -L birthdesk)
    for path in /usr/bin/birthdesk "/usr/share/applications/$id.desktop"; do
        grep -qx "$path" <<<"$files" && [ -e "$path" ] || fail "installed package lacks $path"
    done
    DEBIAN_FRONTEND=noninteractive apt-get purge -y birthdesk >/dev/null
    trap cleanup EXIT
    for path in $files; do
        [ -d "$path" ] || [ ! -e "$path" ] || fail "$path is left after removal"
    done
else
    echo "check-package: not installed for real (not root, or birthdesk is installed already)"
fi

# The installed program, started in a fresh home as the desktop menu starts it, seeds the
# user's own data folder. It waits at its login window: timeout ends it if this script cannot.
home="$scratch/home"
mkdir -p "$home" "$scratch/run"
chmod 700 "$scratch/run"
(
    cd "$home"
    exec env -u XDG_DATA_HOME -u BIRTHDESK_HOME HOME="$home" XDG_RUNTIME_DIR="$scratch/run" \
        QT_QPA_PLATFORM=offscreen BIRTHDESK_INSTANCE_NAME="check-package-$$" \
        timeout 120 "$root/usr/bin/birthdesk"
) 2>"$scratch/boxes" &
pid=$!
data="$home/.local/share/birthdesk/data"
seeded=(bb.qh czrz.qh id.qh mr.qh sj.qh yh.qh)
for _ in $(seq 600); do
    missing=0
    for name in "${seeded[@]}"; do [ -f "$data/$name" ] || missing=1; done
    [ $missing = 0 ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
done
sleep 0.3
kill -0 "$pid" 2>/dev/null || fail "the installed program ended: $(cat "$scratch/boxes")"
kill "$pid"
wait "$pid" || true
pid=""
! grep -q '错误！\|提醒！' "$scratch/boxes" || fail "the installed program said: $(cat "$scratch/boxes")"
# Besides the seeded files and the change log, only the running program's in-use marker folder.
held=$(cd "$data" && LC_ALL=C ls -A | grep -vx '\.session')
[ "$held" = "$(printf '%s\n' "${seeded[@]}")" ] || fail "$data holds: $(ls -A "$data")"
[ -d "$data/.session" ] || fail "$data has no in-use marker folder"
for folder in "$home/.local/share/birthdesk" "$data" "$data/.session"; do
    [ "$(stat -c %a "$folder")" = 700 ] || fail "$folder is not 0700"
done
for name in "${seeded[@]}"; do
    [ "$(stat -c %a "$data/$name")" = 600 ] || fail "$data/$name is not 0600"
done
[ ! -e "$home/data" ] || fail "the installed program made data/ in its start folder"
echo "check-package: $deb passed"
