#!/usr/bin/env bash
# The running program's share beside Debian's nginx as shipped: starts the real `lumora`
# under Xvfb in a network namespace of its own, opens its Wi-Fi Sharing panel by a tap, and
# has wrk download from another namespace over the card's veth, 16 and 256 connections on
# a 100 KB and a 10 MB file, rounds alternating with nginx serving the same folder at the
# same address. Prints a line for each pair (each side's requests a second, the ratio, the
# load) and one a case: the medians, errors, the bound 0.9 met or missed and the load (the
# bench's own figure, on loopback, is BM_WebShareDownloadBesideNginx). Without figures it
# prints the end of the test's output. Needs root (the namespaces), wrk and nginx (scripts/setup).
#
#   bench/web_share_program.sh [program's build folder, default build/release] [tests' build folder, default build/asan]
#
# LUMORA_BENCH_WEB_ROUND_SECONDS sets a round's length (3 by default); LUMORA_BENCH_WEB_CASES
# ("16x100,256x10240", connections x KB) runs only those cases.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v nginx >/dev/null && command -v wrk >/dev/null || scripts/setup test >&2
source bench/running_program.sh "$@"
log=$(mktemp /tmp/web_share_program.XXXXXX)
trap 'rm -f "$log"' EXIT
LUMORA_SHARE_BENCH=1 LUMORA_SHARE_BENCH_BINARY=$(realpath "$program") LUMORA_SOURCE_DIR=$(pwd) \
  "$tests" --gtest_filter='LumoraWifiSharingXTest.DownloadsFromAnotherHostBesideNginx' >"$log" 2>&1 || true
if ! grep -E '^share through the program|^\[  (FAILED|PASSED|SKIPPED) ' "$log" || ! grep -q '^share through the program' "$log"; then
  echo "no figures; the test's output ends:"
  tail -n 30 "$log"
  exit 1
fi
