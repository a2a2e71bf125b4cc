#!/usr/bin/env bash
# The running program's open of a project of 20 full 4096 x 4096 layers of photo-like
# pixels, the two ways a user opens one: handed over at launch (`lumora FILE`, as a file
# manager does) and tapped on the project screen. Starts the real `lumora` under Xvfb at
# 1024 x 768, five runs of each taking turns, and prints for each the seconds to the picture
# judged in window captures (from the launch, or from the tap), the program's peak memory
# (VmHWM from /proc) over the layers' raw pixels, and the load.
#
#   bench/open_times.sh [program's build folder, default build/release] [tests' build folder, default build/asan]
#
# The tests' folder holds the screen test that drives the program (app_tests); the program
# measured is the one of the first folder (a release build gives the figures that count).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/running_program.sh "$@"
LUMORA_OPEN_BENCH=1 LUMORA_CONTROLS_BINARY=$(realpath "$program") \
  "$tests" --gtest_filter='Sizes/LumoraOpenXTest.*' 2>/dev/null | grep -E '^open times|FAILED|PASSED'
