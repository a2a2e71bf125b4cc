#!/usr/bin/env bash
# The running program's frame times during a pinch and a pan, from its own frame clock (the
# file LUMORA_FRAME_LOG names): starts the real `lumora` under Xvfb at 1024 x 768 (with
# LUMORA_WALK_ALL_SIZES=1 also at 1280 x 800, 768 x 1024 and 800 x 1280), holds a long
# pinch and a long pan on a 1024 x 768 photo and on a 4096 x 4096 project of 20 layers (the
# project's pinch also from its release to the end of the work it left), then a stroke on the
# project (its release to its commit's end), and prints the p50 and p99 of the
# intervals between frames and of the work inside each (its maximum, and how many frames
# worked past 16.7 ms), with the load.
#
#   bench/frame_times.sh [program's build folder, default build/release] [tests' build folder, default build/asan]
#
# The tests' folder holds the screen test that drives the program (app_tests); the program
# measured is the one of the first folder (a release build gives the figures that count).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/running_program.sh "$@"
LUMORA_FRAME_BENCH=1 LUMORA_CONTROLS_BINARY=$(realpath "$program") \
  "$tests" --gtest_filter='Sizes/LumoraFrameLogXTest.*' 2>/dev/null | grep -E '^frame times|FAILED|PASSED'
