# The package tests' verdicts, sourced by each.
fail() { echo "FAIL: $*" >&2; exit 1; }
# A test that cannot run here says why and exits 77, which ctest counts as skipped. Where CI
# runs as root every package test can run, and a green run without one would say what it
# did not check: there a skip fails.
skip() {
  if [ "${CI:-}" = true ] && [ "$(id -u)" = 0 ]; then
    fail "skipped where CI runs as root, which must run it: $*"
  fi
  echo "skipped: $*"
  exit 77
}
