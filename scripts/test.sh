#!/bin/sh
# Builds everything twice and runs every test:
#   build/      g++, warnings as errors: unit tests, end-to-end tests (each
#               in its own Xvfb), and a short smoke run of the benchmarks
#               and of the frame-rate tool (in an Xvfb of its own);
#   build-san/  clang with AddressSanitizer and UBSan: unit tests, the
#               end-to-end tests against the instrumented demo, a 15 s soak
#               of it and short runs with hostile model files, and the
#               libFuzzer target on its seed corpus for FUZZ_SECONDS.
# Also checks that every source file is clang-formatted.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-60}

"$root/scripts/install-deps.sh" test

echo "== format"
cd "$root"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

echo "== build (g++)"
cmake -S "$root" -B "$root/build" -DSHIPRAIN_WERROR=ON >/dev/null
cmake --build "$root/build" -j "$jobs"

echo "== build (clang, ASan + UBSan, libFuzzer)"
CC=clang CXX=clang++ cmake -S "$root" -B "$root/build-san" -DSHIPRAIN_SANITIZE=ON \
    -DSHIPRAIN_FUZZ=ON -DSHIPRAIN_BENCH=OFF -DSHIPRAIN_WERROR=ON >/dev/null
cmake --build "$root/build-san" -j "$jobs"

export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

echo "== tests (g++)"
ctest --test-dir "$root/build" --output-on-failure -j "$jobs"

echo "== tests (sanitizers)"
ctest --test-dir "$root/build-san" --output-on-failure -j "$jobs"

echo "== fuzzing for ${fuzz_seconds}s"
# A scratch copy of the corpus, so the run does not add files to the tree.
corpus=$(mktemp -d)
artifacts="$root/build-san/fuzz-artifacts"
mkdir -p "$artifacts"
cp "$root"/tests/fuzz/corpus/fuzz_loader/* "$corpus"/
fuzz_status=0
"$root/build-san/tests/fuzz/fuzz_loader" -max_total_time="$fuzz_seconds" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" \
    >"$corpus/fuzz.log" 2>&1 || fuzz_status=$?
tail -n 20 "$corpus/fuzz.log"
rm -rf "$corpus"
if [ "$fuzz_status" -ne 0 ]; then
    echo "fuzzing found a fault (status $fuzz_status); the input is in $artifacts" >&2
    exit 1
fi

echo "== benchmarks (smoke run)"
for bench in "$root"/build/bench/*_bench; do
    (cd "$root/data" && "$bench" --benchmark_min_time=0.01)
done
"$root/scripts/frame_rate.sh" --frames 20 --cpu-seconds 1

echo "== all tests passed"
