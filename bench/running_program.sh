# Sourced by the benches of the running program (after cd to the checkout), with their
# arguments: sets $program, the lumora of the program's build folder (first argument,
# build/release unless given), and $tests, the app_tests of the tests' build folder that
# drives it (second argument, build/asan unless given); exits 2 when either is not built.
program=${1:-build/release}/lumora
tests=${2:-build/asan}/src/app/app_tests
for f in "$program" "$tests"; do
  if [[ ! -x $f ]]; then
    echo "no $f: build it first (lumora in the program's folder, app_tests in the tests' folder)" >&2
    exit 2
  fi
done
