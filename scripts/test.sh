#!/bin/sh
# Builds everything twice and runs every test (see CMakePresets.json):
#   default   g++, warnings as errors: unit and end-to-end tests, the
#             format check, smoke runs of the benchmarks and of the
#             frame-rate tool;
#   sanitize  clang with AddressSanitizer and UBSan: unit and end-to-end
#             tests against the instrumented demo, the soak, and the
#             libFuzzer target for FUZZ_SECONDS (default 60).
# Installs what is missing first. `ctest --preset default -L unit` (or e2e,
# bench, fuzz, soak, format) runs one kind of test again.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/common.sh"
cd "$root"
install_deps test

CMAKE_BUILD_PARALLEL_LEVEL=$(nproc)
CTEST_PARALLEL_LEVEL=$(nproc)
export CMAKE_BUILD_PARALLEL_LEVEL CTEST_PARALLEL_LEVEL

cmake --workflow --preset default
cmake --workflow --preset sanitize
echo "== all tests passed"
