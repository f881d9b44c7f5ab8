#!/usr/bin/env bash
# Installs the Debian packages the program needs (idempotent) and builds it into build/<kind>.
# Usage: scripts/setup.sh [plain|sanitize]
set -euo pipefail
kind=${1:-plain}
top=$(cd "$(dirname "$0")/.." && pwd)

packages=(
    g++ cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins
    libsqlite3-dev libsodium-dev zlib1g-dev libbz2-dev
    unicode-data fonts-noto-cjk libbenchmark-dev qt6-translations-l10n libxlsxwriter-dev libminizip-dev
    dpkg-dev file lintian desktop-file-utils appstream
    libpoppler-qt6-dev
    libcups2-dev cups-daemon cups-client cups-core-drivers cups-filters
    libpq-dev postgresql-15
    # Reads back the exported workbooks in the tests, as a user's spreadsheet program would.
    libreoffice-calc-nogui
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    # The tests start PostgreSQL clusters of their own; installing the server must not leave a
    # machine-wide one running.
    if [[ " ${missing[*]} " == *" postgresql-15 "* ]]; then
        $sudo mkdir -p /etc/postgresql-common/createcluster.d
        echo "create_main_cluster = false" | $sudo tee /etc/postgresql-common/createcluster.d/birthdesk.conf >/dev/null
    fi
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

build="$top/build/$kind"
flags=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [ "$kind" = sanitize ]; then
    flags=(-G Ninja -DCMAKE_BUILD_TYPE=Debug -DBIRTHDESK_SANITIZE=ON -DBIRTHDESK_BENCH=OFF)
fi
cmake -S "$top" -B "$build" "${flags[@]}"
cmake --build "$build"
