#!/usr/bin/env bash
# The screen tests (tests/app/LumoraControlsXTest.cpp, the project screen's, and the
# two-device, sync and cloud import ones) at all four window sizes (1280 x 800, 1024 x 768, 768 x 1024, 800 x 1280): CI
# runs one or two sizes of each suite started anew at each size; this runs the others as
# well, and checks the resize test's screens against a start of their own at each size.
#
#   bench/screen_tests_all_sizes.sh [build folder, default build/asan] [gtest filter]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/asan}
filter=${2:-*Lumora*XTest*}
if [[ ! -x $build/src/app/app_tests ]]; then
  echo "no $build/src/app/app_tests: build it first (LUMORA_TARGETS=\"lumora app_tests\" scripts/build-asan)" >&2
  exit 2
fi
LUMORA_WALK_ALL_SIZES=1 exec "$build/src/app/app_tests" "--gtest_filter=$filter"
