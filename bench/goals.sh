#!/usr/bin/env bash
# Every speed and memory goal, run several times (five unless told): each benchmark in a
# process of its own every run (so each peak is that bench's own), ours and the reference
# taking turns inside it. Prints one table: goal, its bound, the figure of each run, how
# many runs met it, figures shown beside as information (no bound), and the load of each
# run. Then the goals of the running program (the open, the frames, the flip, the share),
# when the build folder holds `lumora` and the tests' folder app_tests: bench/open_times.sh,
# bench/frame_times.sh, bench/flip_times.sh and bench/web_share_program.sh, each line with
# its bounds and met or missed, and how many bounds were met.
#
#   bench/goals.sh [build folder, default build/gcc-bench] [runs, default 5] [taskset cores]
#
# A release build with the benches (scripts/build build/gcc-bench -DCMAKE_BUILD_TYPE=Release
# -DLUMORA_BENCH=ON; LUMORA_TARGETS="lumora_bench lumora" for the program's goals too), or
# the same at the package's flags. With a core list (for example 12,13) every bench runs
# under `taskset -c` on those cores only, for the two-core figures; the goals that name a
# two-core bound use it then. GOALS_ONLY (a regular expression over the goals' names) runs
# some of them; GOALS_TESTS names the tests' folder (build/asan unless given), and
# GOALS_PROGRAM=0 leaves the running program out.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/gcc-bench}
runs=${2:-5}
cores=${3:-}
binary=$build/bench/lumora_bench
if [[ ! -x $binary ]]; then
  echo "no $binary: build it first (LUMORA_TARGETS=lumora_bench scripts/build $build -DCMAKE_BUILD_TYPE=Release -DLUMORA_BENCH=ON)" >&2
  exit 2
fi
two=0
prefix=()
if [[ -n $cores ]]; then
  prefix=(taskset -c "$cores")
  # A list may hold ranges (2-14): count the cores it names, not its entries.
  [[ $(taskset -c "$cores" nproc) -le 2 ]] && two=1
fi

# name | benchmark filter | counter | how the runs' entries combine (max, min, or the one) |
# bound | at most/at least | bound on two cores (empty: the same)
goals=(
  "flatten 20 normal 4096x4096 (time / bandwidth limit)|^BM_Flatten/0/|vs_bandwidth_limit|max|1.5|le|"
  "flatten 20 normal, big mode from files (time / read pass)|^BM_FlattenBigMode/|vs_read_pass|max|1.5|le|"
  "flatten 20 mixed modes (time / bandwidth limit)|^BM_Flatten/2/|vs_bandwidth_limit|max|4.0|le|"
  "Flatten Image tap to the picture / read pass|^BM_FlattenImageTap/|tap_vs_read_pass|max|1.5|le|"
  "Flatten Image tap, peak from the open / raw|^BM_FlattenImageTap/|peak_over_raw|max|0.35|le|"
  "Merge Down to the picture / read, blend, write peer|^BM_MergeDownTap/|tap_vs_peer|max|1.5|le|"
  "Duplicate tap to the picture / cp --reflink=auto peer|^BM_DuplicateLayerTap/|tap_vs_peer|max|1.5|le|"
  "open to the picture, s|^BM_ProjectOpenToPicture/|open_s|max|2.0|le|6.0"
  "open to the picture, slowest round, s|^BM_ProjectOpenToPicture/|open_s_max|max|2.0|le|6.0"
  "open peak / raw|^BM_ProjectOpenToPicture/|peak_over_raw|max|0.6|le|"
  "save peak / raw (all cores)|^BM_ProjectOpenPeakMemory/|save_peak_over_raw|max|0.6|le|"
  "open peak / raw, big documents of 1, 2 and 4 layers|^BM_OpenCloseOpenMemory/|first_peak_over_raw|max|0.6|le|"
  "open peak / raw, the next document (4096x3072)|^BM_OpenCloseOpenMemory/|second_peak_over_raw|max|0.6|le|"
  "memory left once a big document is closed, MiB|^BM_OpenCloseOpenMemory/|first_left_MiB|max|16|le|"
  "memory left once the user closes a big document, MiB|^BM_OpenCloseOpenMemoryAsTheAppCloses/|first_left_MiB|max|16|le|"
  "memory left once the user closes a 2048x2048 one, MiB|^BM_OpenCloseOpenMemoryAsTheAppCloses/|second_left_MiB|max|16|le|"
  "one-layer save, 8 threads / single zlib|^BM_ProjectSaveOneLayer/|vs_single_zlib|max|0.25|le|"
  "present / bare swap (worst size)|^BM_GpuPresentWindow/|x_bare_swap|max|1.1|le|"
  "PSD export 20 x 4096x4096 / plain pass|^BM_PsdExport/20/4096/|vs_plain_pass|max|1.0|le|"
  "rotate 90 / OpenCV|^BM_RotateDocument/|vs_opencv|max|1.0|le|"
  "rotate 90 to the picture / OpenCV's rotate|^BM_RotateDocumentToPicture/|vs_opencv|max|1.0|le|"
  "flip / OpenCV|^BM_FlipDocument/|vs_opencv|max|1.0|le|"
  "flip to the picture / OpenCV's flip|^BM_FlipDocumentToPicture/|vs_opencv|max|1.0|le|"
  "read of a mirrored layer / read of a plain one|^BM_ReadMirroredLayer/|mirrored_over_plain|max|1.15|le|"
  "crop 7 degrees / OpenCV|^BM_CropApply7/|vs_opencv|max|1.0|le|"
  "Apply Crop 7 deg, 20 layers, to the picture / read, warp, write peer|^BM_CropTapToPicture/|tap_vs_peer|max|1.0|le|"
  "Image Size to half, 20 layers, to the picture / read, resize, hold in memory peer|^BM_ImageSizeTapToPicture/|tap_vs_peer|max|1.0|le|"
  "Levels Apply to the picture / read, LUT and picture|^BM_LevelsApplyTapToPicture/|tap_vs_peer|max|1.5|le|"
  "copyPixels / OpenCV|^BM_CopyPixels/|vs_opencv|max|1.0|le|"
  "wand tap (fill, mask and edge) / floodFill|^BM_MagicWandTap/|tap_vs_opencv|max|1.0|le|"
  "JPEG export, native encoder / libjpeg-turbo|^JpegExport/|vs_libjpeg|max|1.05|le|"
  "Save As Picture JPEG q100 / flatten + libjpeg-turbo|^BM_SavePictureJpeg/|vs_flatten_and_libjpeg|max|1.1|le|"
  "Save As Picture PNG / flatten + libpng|^BM_SavePicturePng/|vs_flatten_and_libpng|max|1.1|le|"
  "PNG export, native encoder / libpng|^PngExport/|vs_libpng|max|1.05|le|"
  "JPEG fallback encoder / libjpeg-turbo (worst quality)|^BM_JpegEncodeBesideLibjpeg/|ours_over_libjpeg|max|1.1|le|"
  "PNG fallback encoder / libpng|^BM_PngEncodeBesideLibpng/|ours_over_libpng|max|1.1|le|"
  "first sync of 10,000 files, command / cp -a and sync|^BM_FirstSyncLocalToLocal/|command_over_cp_a_sync|max|1.0|le|"
  "one-way re-sync without changes / rclone sync|^BM_ResyncWithoutChanges/|ours_over_rclone_sync|max|1.0|le|"
  "two-way re-run without changes, 100 files a folder / Unison|^BM_TwoWayResyncWithoutChanges/100/|ours_over_unison|max|0.6|le|"
  "two-way re-run without changes, 10 files a folder / Unison|^BM_TwoWayResyncWithoutChanges/10/|ours_over_unison|max|0.6|le|"
  "limited transfer, time / its 10 s (slowest way)|^BM_LimitedTransfer/|over_10s|max|1.1|le|"
  "share download / nginx (worst case)|^BM_WebShareDownloadBesideNginx/|ours_over_nginx|min|0.9|ge|"
)

# Figures shown beside the goals, with no bound: name | benchmark filter | counter | how the
# runs' entries combine.
information=(
  "Apply Crop 7 deg to the picture / OpenCV's warp in memory|^BM_CropTapToPicture/|vs_opencv_in_memory|max"
  "Apply Crop 7 deg, the tap's memory rise in layers|^BM_CropTapToPicture/|tap_peak_over_layer|max"
  "Image Size to half to the picture / OpenCV's area resize in memory|^BM_ImageSizeTapToPicture/|vs_opencv_in_memory|max"
)

# One process per benchmark per run; several goals read one bench's output.
declare -A filterOf
for goal in "${goals[@]}" "${information[@]}"; do
  IFS='|' read -r name filter _ <<<"$goal"
  [[ -n ${GOALS_ONLY:-} && ! $name =~ $GOALS_ONLY ]] && continue
  filterOf[$filter]=1
done
out=$(mktemp -d "${TMPDIR:-/tmp}/lumora-goals-XXXXXX")
trap 'rm -rf "$out"' EXIT
for ((r = 1; r <= runs; ++r)); do
  for filter in "${!filterOf[@]}"; do
    file="$out/$r-$(tr -c 'A-Za-z0-9' '_' <<<"$filter").json"
    "${prefix[@]}" "$binary" "--benchmark_filter=$filter" --benchmark_format=json >"$file" 2>/dev/null || true
  done
  awk '{print $1}' /proc/loadavg >"$out/$r-load"
done

printf '%-54s %-8s' "goal" "bound"
for ((r = 1; r <= runs; ++r)); do printf ' %9s' "run $r"; done
printf ' %5s\n' "met"
for goal in "${goals[@]}"; do
  IFS='|' read -r name filter counter combine bound sense twoBound <<<"$goal"
  [[ -n ${GOALS_ONLY:-} && ! $name =~ $GOALS_ONLY ]] && continue
  ((two)) && [[ -n $twoBound ]] && bound=$twoBound
  met=0
  line=$(printf '%-54s %-8s' "$name" "$([[ $sense == le ]] && echo "<=" || echo ">=") $bound")
  for ((r = 1; r <= runs; ++r)); do
    file="$out/$r-$(tr -c 'A-Za-z0-9' '_' <<<"$filter").json"
    figure=$(jq -r --arg c "$counter" --arg how "$combine" \
      '[.benchmarks[]? | select(.error_occurred != true) | .[$c] | select(. != null)] |
       if length == 0 then "-" elif $how == "max" then max elif $how == "min" then min else .[0] end' "$file" \
      2>/dev/null || echo "-")
    if [[ $figure == "-" ]]; then
      line+=$(printf ' %9s' "-")
      continue
    fi
    line+=$(printf ' %9.3f' "$figure")
    if awk -v f="$figure" -v b="$bound" -v s="$sense" 'BEGIN { exit !((s == "le") ? f <= b : f >= b) }'; then
      met=$((met + 1))
    fi
  done
  printf '%s %3d/%d\n' "$line" "$met" "$runs"
done
for figure in "${information[@]}"; do
  IFS='|' read -r name filter counter combine <<<"$figure"
  [[ -n ${GOALS_ONLY:-} && ! $name =~ $GOALS_ONLY ]] && continue
  line=$(printf '%-54s %-8s' "$name" "(info)")
  for ((r = 1; r <= runs; ++r)); do
    file="$out/$r-$(tr -c 'A-Za-z0-9' '_' <<<"$filter").json"
    value=$(jq -r --arg c "$counter" --arg how "$combine" \
      '[.benchmarks[]? | select(.error_occurred != true) | .[$c] | select(. != null)] |
       if length == 0 then "-" elif $how == "max" then max elif $how == "min" then min else .[0] end' "$file" \
      2>/dev/null || echo "-")
    [[ $value == "-" ]] && line+=$(printf ' %9s' "-") || line+=$(printf ' %9.3f' "$value")
  done
  printf '%s\n' "$line"
done
printf '%-54s %-8s' "load (1 min, at each run's end)" ""
for ((r = 1; r <= runs; ++r)); do printf ' %9s' "$(cat "$out/$r-load")"; done
printf '\n%s\n' "cores: ${cores:-all $(nproc)}"

# The running program's goals: each script's lines state their bounds and met or missed.
tests=${GOALS_TESTS:-build/asan}
if [[ ${GOALS_PROGRAM:-1} != 0 && -x $build/lumora && -x $tests/src/app/app_tests ]]; then
  for script in open_times frame_times flip_times web_share_program; do
    lines=$("${prefix[@]}" bench/$script.sh "$build" "$tests" 2>/dev/null | grep -E ': (met|missed)\)' || true)
    printf '\n%s (the running program of %s):\n' "$script" "$build"
    if [[ -z $lines ]]; then
      echo "  no figures"
      continue
    fi
    sed 's/^/  /' <<<"$lines"
    printf '  met: %d of %d bounds\n' "$(grep -o ': met)' <<<"$lines" | wc -l)" "$(grep -oE ': (met|missed)\)' <<<"$lines" | wc -l)"
  done
elif [[ ${GOALS_PROGRAM:-1} != 0 ]]; then
  printf '\nthe running program: no %s or %s, left out\n' "$build/lumora" "$tests/src/app/app_tests"
fi
