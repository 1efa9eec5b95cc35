#!/bin/sh
# Soaks the demo built with AddressSanitizer and UBSan: the bundled ship
# runs unthrottled in its own Xvfb for [seconds] (default 120), then
# Escape. Fails on any sanitizer report, a leak at exit, an exit status
# other than 0, or resident memory that grew; prints the resident memory
# at the start and at the end. Installs what is missing, like
# scripts/test.sh, and uses its sanitised build (build-san/, the
# "sanitize" preset). The soak runs as its own program, not through ctest,
# whose time limit for it fits the test command's short soak.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/common.sh"
seconds=${1:-120}

install_deps test
build_with_preset sanitize soak_test

echo "== soak for ${seconds}s"
SHIPRAIN_SOAK_SECONDS="$seconds" "$SANITIZE_BUILD/tests/soak_test" \
    --gtest_filter='SanitisedDemo.Soak*'
