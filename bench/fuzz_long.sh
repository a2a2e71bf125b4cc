#!/usr/bin/env bash
# The fuzz targets for longer than CI gives them (60 s over all of them): every target for
# LUMORA_FUZZ_SECONDS (default 600) each, as many at once as LUMORA_FUZZ_JOBS (default: the
# cores), each with a new seed, printed, and inputs up to its reader's size bound.
#   bench/fuzz_long.sh                 all targets
#   bench/fuzz_long.sh TARGET...       only these
# A finding's reproducer is kept under build/asan/findings/<target>/; replay it with
#   build/asan/fuzz/<target> build/asan/findings/<target>/crash-...
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${LUMORA_FUZZ_SECONDS:-600}
jobs=${LUMORA_FUZZ_JOBS:-$(nproc)}
if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for source in fuzz/*.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi
# scripts/fuzz --total shares SECONDS x cores among the targets.
total=$(( seconds * ${#targets[@]} / jobs ))
echo "fuzz_long: ${#targets[@]} targets, ${seconds}s each, $jobs at a time (load $(cut -d' ' -f1-3 /proc/loadavg))"
exec env LUMORA_FUZZ_JOBS="$jobs" scripts/fuzz --total "$total" "${targets[@]}"
