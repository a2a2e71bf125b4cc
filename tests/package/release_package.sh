#!/usr/bin/env bash
# The README's Release package, built as a packager builds it: from a read-only copy of the
# source, with the README's commands (the version given, since the copy has no history).
# No output of any build step lies in the source tree. The build is also the g++ check's:
# warnings are errors, and with LUMORA_GCC_CHECK=1 the tests are compiled too (scripts/test
# runs the one test that is a release build's from it). The package is left in OUT_DIR for
# the tests that install it; OUT_DIR keeps its build between runs, so that a later run
# builds only what changed (and the compiler cache, at a fixed path, serves the rest).
#   release_package.sh SOURCE_DIR OUT_DIR VERSION
set -euo pipefail
src=$(cd "$1" && pwd)
out=$2
version=$3
. "$(dirname "$0")/lib.sh"
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$out/work
rm -rf "$work/src" "$out"/lumora_*.deb "$work"/build/lumora_*.deb "$work"/*.log
chmod -R u+w "$work" 2>/dev/null || true
mkdir -p "$work/src"
# The files as checked out, their times kept: the build then redoes only what changed.
if git -C "$src" rev-parse --git-dir >/dev/null 2>&1; then
  (cd "$src" && git ls-files -z --cached --others --exclude-standard | tar -cf - --no-recursion --null -T -) | tar -xf - -C "$work/src"
else
  tar -C "$src" --exclude=./build --exclude=./.tools --exclude=./.git -cf - . | tar -xf - -C "$work/src"
fi
export CCACHE_BASEDIR=$work
# The README's commands, warnings as errors. Root writes through file modes: a read-only
# mount of its own then. The compiles run at a lower priority: beside the screen tests, which
# mostly wait on a program to draw, they take the time the cores would stand idle and leave
# the drawing its turn (at the same priority, a cold two-core run's cores stood idle an
# eighth of its tests' time while its screen tests waited on starved programs).
testing=$([ "${LUMORA_GCC_CHECK:-0}" = 1 ] && echo ON || echo OFF)
build='cmake -S "$0/src" -B "$0/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING='$testing' -DLUMORA_WERROR=ON \
    -DLUMORA_PACKAGE_MAINTAINER="Your Name <you@example.org>" -DLUMORA_BUILD_VERSION="$1" >"$0/configure.log" 2>&1 &&
  nice -n 10 cmake --build "$0/build" -- -j"${LUMORA_JOBS:-$(nproc)}" >"$0/build.log" 2>&1 && (cd "$0/build" && cpack >"$0/cpack.log" 2>&1)'
start=$SECONDS
if [ "$(id -u)" = 0 ] && unshare -m true 2>/dev/null; then
  unshare -m sh -c 'mount --bind -o ro "$0/src" "$0/src" && touch "$0/src/probe" 2>/dev/null && exit 3; '"$build" "$work" "$version" ||
    { status=$?; tail -n 40 "$work"/*.log 2>/dev/null; [ $status = 3 ] && fail "the source did not become read-only"; fail "the build from a read-only source"; }
else
  chmod -R a-w "$work/src"
  sh -c "$build" "$work" "$version" || { tail -n 40 "$work"/*.log 2>/dev/null; fail "the build from a read-only source"; }
fi
echo "the Release package built in $((SECONDS - start)) s"
[ -x "$work/build/lumora" ] || fail "no program in the build folder"
[ -s "$work/build/resource/fonts/fontlist.xml" ] || fail "no fonts in the build folder"
# Every step's outputs, not only those built here.
in_source=$(ninja -C "$work/build" -t targets all | grep -v ': phony$' | sed 's/: .*//' | grep -F "$work/src/" || true)
[ -z "$in_source" ] || fail "build steps write into the source tree: $in_source"
deb=$(ls "$work"/build/lumora_*.deb)
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is $(dpkg-deb -f "$deb" Version), not $version"
cp "$deb" "$out/"
echo "a read-only source builds the README's package: $(basename "$deb")"
