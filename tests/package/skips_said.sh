#!/usr/bin/env bash
# What a run does with a test that is skipped: scripts/ctest-run lists every skipped test
# with its reason (a script's exit 77 and a GoogleTest case's skip) and passes, except that
# where CI runs as root (CI=true, uid 0) a package test that skips fails the run. A small
# CTest project of one skipping package test and one binary that skips a case, run as root
# and as an ordinary user, with CI set and not.
#   skips_said.sh SOURCE_DIR
set -euo pipefail
. "$(dirname "$0")/lib.sh"
src=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/project"
cat >"$work/project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(skips NONE)
enable_testing()
add_test(NAME package.Skipping COMMAND sh -c ". '$src/tests/package/lib.sh'; skip 'no overlay here'")
set_tests_properties(package.Skipping PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME binary.SkipsACase COMMAND sh -c "printf '%s\\\\n' '[ RUN      ] Suite.Case' 'x.cpp:3: Skipped' 'xdotool is missing' '' '[  SKIPPED ] Suite.Case (0 ms)' '[  PASSED  ] 0 tests.' '[  SKIPPED ] 1 test, listed below:' '[  SKIPPED ] Suite.Case'")
add_test(NAME binary.Passes COMMAND true)
CMAKE
cmake -S "$work/project" -B "$work/build" >/dev/null
# user|CI|exit|what the run says
for row in "root||0|package.Skipping: skipped: no overlay here" \
           "root|true|1|skipped where CI runs as root, which must run it: no overlay here" \
           "nobody|true|0|package.Skipping: skipped: no overlay here"; do
  IFS='|' read -r user ci status said <<<"$row"
  # Not root, the run is an ordinary user's whatever the row's user.
  [ "$(id -u)" = 0 ] || [ "$user" != root ] || [ -z "$ci" ] || continue
  run=(env "CI=$ci" LUMORA_SKIPPED_FILE="$work/skipped" "$src/scripts/ctest-run" --test-dir "$work/build" --output-on-failure)
  [ "$user" = root ] || run=(runuser -u "$user" -- "${run[@]}")
  rm -f "$work/skipped"
  # An ordinary user's run writes its log into the build folder and the list beside it.
  chmod -R a+rwX "$work"
  got=0
  "${run[@]}" >"$work/out" 2>&1 || got=$?
  what="as $user${ci:+ with CI=$ci}"
  if [ "$status" = 0 ]; then failed=$([ "$got" = 0 ] || echo 1); else failed=$([ "$got" != 0 ] || echo 1); fi
  [ -z "$failed" ] || { cat "$work/out"; fail "$what: ctest-run exited $got"; }
  grep -qF "$said" "$work/out" || { cat "$work/out"; fail "$what: the run does not say '$said'"; }
  if [ "$status" = 0 ]; then
    grep -qx "binary.SkipsACase: Suite.Case: xdotool is missing" "$work/skipped" ||
      { cat "$work/out"; fail "$what: the skipped GoogleTest case is not listed: $(cat "$work/skipped")"; }
    [ "$(wc -l <"$work/skipped")" = 2 ] || fail "$what: the list is not the two skips: $(cat "$work/skipped")"
  fi
  echo "$what: exit $got, said: $said"
done
