#!/usr/bin/env bash
# Sets up, builds and starts birthdesk. Its working folder is run/ in the repository;
# the records live in run/data/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" plain
mkdir -p "$top/run"
cd "$top/run"
exec "$top/build/plain/birthdesk"
