#!/usr/bin/env bash
# Sets up and builds the program, then makes its Debian package
# build/plain/birthdesk_<version>_amd64.deb.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" plain
cmake --build "$top/build/plain" --target package
