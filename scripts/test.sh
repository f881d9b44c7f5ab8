#!/usr/bin/env bash
# Sets up, builds and runs every test headless, builds and checks the Debian package, then
# runs the tests again built with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
export QT_QPA_PLATFORM=offscreen

"$top/scripts/setup.sh" plain
# Every test reaches a throwaway print server of this run, never the machine's own printers: it
# starts here without any queue (the run fails when it cannot) and stops when the run ends,
# however it ends. The print-service tests start servers of their own, with a queue.
cups=$(mktemp -d)
chmod 0711 "$cups" # a server run by root runs its filters as an unprivileged user
# Likewise a throwaway PostgreSQL cluster on a Unix socket of its own, for the server-store tests.
pg=$(mktemp -d)
chmod 0711 "$pg" # the cluster runs as an unprivileged user when the run is root's
trap '"$top/scripts/cups-test-server.sh" stop "$cups/server"; rm -rf "$cups"
      "$top/scripts/pg-test-server.sh" stop "$pg/server"; rm -rf "$pg"' EXIT
CUPS_SERVER=$("$top/scripts/cups-test-server.sh" start "$cups/server" empty)
export CUPS_SERVER
BIRTHDESK_TEST_DATABASE=$("$top/scripts/pg-test-server.sh" start "$pg/server")
export BIRTHDESK_TEST_DATABASE BIRTHDESK_REQUIRE_TEST_DATABASE=1
ctest --test-dir "$top/build/plain" -j2 --output-on-failure
# The Debian package of the same build, and the installed program.
cmake --build "$top/build/plain" --target package
"$top/scripts/check-package.sh" "$top/build/plain"

"$top/scripts/setup.sh" sanitize
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$top/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$top/build/sanitize" -j2 --output-on-failure
