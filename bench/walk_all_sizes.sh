#!/usr/bin/env bash
# The screen walk at all four window sizes (1280 x 800, 1024 x 768, 768 x 1024, 800 x 1280)
# on every screen, the held screens too (those whose rows wait for mends; CI walks one size
# a screen). Prints one table per screen and size; exits non-zero when a row fails.
#
#   bench/walk_all_sizes.sh [build folder, default build/asan] [gtest filter]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/asan}
filter=${2:-*}
if [[ ! -x $build/walk_tests ]]; then
  echo "no $build/walk_tests: build it first (LUMORA_TARGETS=walk_tests scripts/build-asan)" >&2
  exit 2
fi
LUMORA_WALK_ALL_SIZES=1 exec "$build/walk_tests" --gtest_also_run_disabled_tests "--gtest_filter=LumoraWalkXTest.$filter"
