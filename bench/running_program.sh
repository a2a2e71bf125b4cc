# Sourced by the benches of the running program (after cd to the checkout), with their
# arguments: sets $program, the lumora of the program's build folder (first argument,
# build/release unless given), and $tests, the app_tests of the tests' build folder that
# drives it (second argument, build/asan unless given). The default program is built as
# scripts/run builds it when it is missing; exits 2 when either is still not built.
program=${1:-build/release}/lumora
tests=${2:-build/asan}/src/app/app_tests
if [[ -z ${1:-} && ! -x $program ]]; then
  LUMORA_TARGETS=lumora scripts/build build/release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >&2
fi
for f in "$program" "$tests"; do
  if [[ ! -x $f ]]; then
    echo "no $f: build it first (lumora in the program's folder, app_tests in the tests' folder)" >&2
    exit 2
  fi
done
