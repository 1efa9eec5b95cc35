#!/bin/sh
# Runs a libFuzzer target for FUZZ_SECONDS (default 60) on a scratch copy of
# its seed corpus, so the run adds no files to the tree:
#   scripts/fuzz.sh <fuzz target> <seed corpus folder> <artifact folder>
# Fails, keeping the input in the artifact folder, if the target fails.
set -eu
target=$1 seeds=$2 artifacts=$3
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
mkdir -p "$artifacts"
cp "$seeds"/* "$corpus"/
status=0
"$target" -max_total_time="${FUZZ_SECONDS:-60}" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" >"$corpus/fuzz.log" 2>&1 ||
    status=$?
tail -n 20 "$corpus/fuzz.log"
if [ "$status" -ne 0 ]; then
    echo "fuzzing found a fault (status $status); the input is in $artifacts" >&2
    exit 1
fi
