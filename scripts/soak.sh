#!/bin/sh
# Soaks the demo built with AddressSanitizer and UBSan: the bundled ship
# runs unthrottled in its own Xvfb for [seconds] (default 120), then
# Escape. Fails on any sanitizer report, a leak at exit, an exit status
# other than 0, or resident memory that grew; prints the resident memory
# at the start and at the end. Installs what is missing, like
# scripts/test.sh, and uses its sanitised build (build-san/, the
# "sanitize" preset).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-120}
build=$root/build-san

"$root/scripts/install-deps.sh" test
cd "$root"
# Configured every time, so a folder made by an older checkout learns of
# new targets.
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize --target soak_test -j "$(nproc)"

echo "== soak for ${seconds}s"
SHIPRAIN_SOAK_SECONDS="$seconds" "$build/tests/soak_test" --gtest_filter='SanitisedDemo.Soak*'
