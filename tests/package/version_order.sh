#!/usr/bin/env bash
# The version each kind of source names, against the package of the commit before: a full
# clone, a shallow clone and a `git archive` tarball of a commit each order above the
# commit before's package (what apt-get takes for an upgrade, not a downgrade), also when
# both commits are of one second, and below a later commit's. The commits are made on a
# clone of this checkout, with this checkout's version files; the commit before the first
# of them is the checkout's HEAD, its version named as that commit names it.
#   version_order.sh SOURCE_DIR
set -euo pipefail
. "$(dirname "$0")/lib.sh"
src=$(cd "$1" && pwd)
git -C "$src" rev-parse --git-dir >/dev/null 2>&1 || skip "$src is no git checkout"
[ "$(git -C "$src" rev-parse --is-shallow-repository)" = false ] || skip "$src is a shallow clone, with no history to count"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export GIT_AUTHOR_NAME=Tester GIT_AUTHOR_EMAIL=tester@example.org GIT_COMMITTER_NAME=Tester \
  GIT_COMMITTER_EMAIL=tester@example.org GIT_CONFIG_NOSYSTEM=1 HOME=$work
git clone -q --shared "$src" "$work/repo"
# A commit of this checkout's version files at TIME, with branch NAME.
commit() {
  local name=$1 time=$2
  (cd "$src" && cp --parents CMakeLists.txt .gitattributes cmake/LumoraBuildVersion.cmake cmake/LumoraSourceCommit.txt "$work/repo/")
  echo "$name" >"$work/repo/version-order-mark"
  git -C "$work/repo" add -A
  GIT_COMMITTER_DATE="@$time +0000" GIT_AUTHOR_DATE="@$time +0000" git -C "$work/repo" commit -q -m "$name"
  git -C "$work/repo" branch "$name"
}
head_time=$(git -C "$work/repo" log -1 --format=%ct)
commit first $((head_time + 60))
commit second $((head_time + 60))   # the same second
commit third $((head_time + 61))

# The version a source folder names with its own version module; its "previous" with -p.
version() {
  local dir=$1 which=${2:-}
  local probe=$work/probe-$RANDOM
  mkdir -p "$probe"
  sed -n 's/^project(Lumora VERSION \([0-9.]*\) .*/\1/p' "$dir/CMakeLists.txt" >"$probe/release"
  cat >"$probe/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(Lumora VERSION $(cat "$probe/release") LANGUAGES NONE)
set(PROJECT_SOURCE_DIR "$dir")
include("$dir/cmake/LumoraBuildVersion.cmake")
file(WRITE "$probe/version" "\${LUMORA_BUILD_VERSION}\n\${LUMORA_PREVIOUS_BUILD_VERSION}\n")
CMAKE
  cmake -S "$probe" -B "$probe/build" >"$probe/log" 2>&1 || { cat "$probe/log"; fail "configuring $dir"; }
  if [ "$which" = -p ]; then sed -n 2p "$probe/version"; else sed -n 1p "$probe/version"; fi
}
# The three sources of commit NAME, in folders under $work/NAME.
sources() {
  local name=$1
  git clone -q --shared --branch "$name" "$work/repo" "$work/$name/clone"
  git clone -q --depth 1 --branch "$name" "file://$work/repo" "$work/$name/shallow"
  [ "$(git -C "$work/$name/shallow" rev-parse --is-shallow-repository)" = true ] || fail "the shallow clone has its whole history"
  mkdir "$work/$name/archive"
  git -C "$work/repo" archive "$name" | tar -x -C "$work/$name/archive"
}
git clone -q --shared --branch first "$work/repo" "$work/before"
git -C "$work/before" checkout -q --detach HEAD~1
previous=$(version "$work/before")
echo "the checkout's HEAD names $previous"
for name in first second third; do
  sources "$name"
  full=$(version "$work/$name/clone")
  shallow=$(version "$work/$name/shallow")
  archive=$(version "$work/$name/archive")
  echo "$name: clone $full, shallow clone $shallow, git archive $archive"
  [ "$shallow" = "$archive" ] || fail "$name: the shallow clone names $shallow, the tarball $archive"
  for kind in full shallow archive; do
    v=${!kind}
    dpkg --compare-versions "$v" gt "$previous" || fail "$name: the $kind source's $v is not above the commit before's $previous"
  done
  if [ "$name" != first ]; then
    [ "$(version "$work/$name/clone" -p)" = "$previous" ] ||
      fail "$name: the clone takes $(version "$work/$name/clone" -p) for the commit before's version, not $previous"
  fi
  # A source without the count against the later commit's full clone.
  [ -z "${last_archive:-}" ] || [ "$name" != third ] || dpkg --compare-versions "$last_archive" lt "$full" ||
    fail "the tarball of the commit before, $last_archive, is not below $name's $full"
  last_archive=$archive
  previous=$full
done
echo "a clone, a shallow clone and a tarball each name a version above the commit before's"
