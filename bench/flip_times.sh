#!/usr/bin/env bash
# The running program's Flip Horizontal on a project of 20 full 4096 x 4096 layers of
# photo-like pixels, pressed where the rotate panel draws it: starts the real `lumora` under
# Xvfb at 1024 x 768, flips five times, and prints for each the seconds from the press to the
# flipped picture judged in window captures, the frames the program logged meanwhile with
# their work, and the load.
#
#   bench/flip_times.sh [program's build folder, default build/release] [tests' build folder, default build/asan]
#
# The tests' folder holds the screen test that drives the program (app_tests); the program
# measured is the one of the first folder (a release build gives the figures that count).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/running_program.sh "$@"
LUMORA_FLIP_BENCH=1 LUMORA_CONTROLS_BINARY=$(realpath "$program") \
  "$tests" --gtest_filter='Sizes/LumoraFrameLogXTest.AFlipOfTheBigProjectShowsItsPicture/*' 2>/dev/null |
  grep -E '^flip times|FAILED|PASSED'
