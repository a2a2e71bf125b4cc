#!/usr/bin/env bash
# A build from a read-only copy of the source, as packagers build: configured, and the
# steps that make files (the fonts, the manual pages, the changelog) run; no output of any
# build step lies in the source tree.
#   read_only_source.sh SOURCE_DIR
set -euo pipefail
src=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir "$work/src"
if git -C "$src" rev-parse --git-dir >/dev/null 2>&1; then
  (cd "$src" && git ls-files -z --cached --others --exclude-standard | tar -cf - --no-recursion --null -T -) | tar -xf - -C "$work/src"
else
  tar -C "$src" --exclude=./build --exclude=./.tools --exclude=./.git -cf - . | tar -xf - -C "$work/src"
fi
# Root writes through file modes: a read-only mount of its own then.
build='cmake -S "$0/src" -B "$0/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >"$0/configure.log" 2>&1 &&
  cmake --build "$0/build" --target lumora_outline_fonts lumora_man_pages lumora_changelog >"$0/build.log" 2>&1'
if [ "$(id -u)" = 0 ]; then
  unshare -m sh -c 'mount --bind -o ro "$0/src" "$0/src" && touch "$0/src/probe" 2>/dev/null && exit 3; '"$build" "$work" ||
    { status=$?; cat "$work"/*.log 2>/dev/null; [ $status = 3 ] && fail "the source did not become read-only"; fail "the build from a read-only source"; }
else
  chmod -R a-w "$work/src"
  sh -c "$build" "$work" || { cat "$work"/*.log 2>/dev/null; fail "the build from a read-only source"; }
fi
[ -s "$work/build/resource/fonts/fontlist.xml" ] || fail "no fonts in the build folder"
# Every step's outputs, not only those built here.
in_source=$(ninja -C "$work/build" -t targets all | grep -v ': phony$' | sed 's/: .*//' | grep -F "$work/src/" || true)
[ -z "$in_source" ] || fail "build steps write into the source tree: $in_source"
echo "a read-only source configures and makes its files in the build folder"
