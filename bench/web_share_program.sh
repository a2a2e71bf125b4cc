#!/usr/bin/env bash
# The running program's share beside Debian's nginx as shipped: starts the real `lumora`
# under Xvfb in a network namespace of its own, opens its Wi-Fi Sharing panel by a tap, and
# has wrk download from another namespace over the card's veth, 16 and 256 connections on
# a 100 KB and a 10 MB file, rounds alternating with nginx serving the same folder at the
# same address. Prints one line a case: each side's requests a second, the ratio (the
# bench's own figure, on loopback, is BM_WebShareDownloadBesideNginx), errors and the load.
# Needs root (the namespaces), wrk and nginx.
#
#   bench/web_share_program.sh [program's build folder, default build/release] [tests' build folder, default build/asan]
#
# LUMORA_BENCH_WEB_ROUND_SECONDS sets a round's length (3 by default).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/running_program.sh "$@"
LUMORA_SHARE_BENCH=1 LUMORA_SHARE_BENCH_BINARY=$(realpath "$program") LUMORA_SOURCE_DIR=$(pwd) \
  "$tests" --gtest_filter='LumoraWifiSharingXTest.DownloadsFromAnotherHostBesideNginx' 2>/dev/null |
  grep -E '^share through the program|FAILED|PASSED|SKIPPED|Failure|^ '
