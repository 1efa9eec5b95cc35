#!/bin/sh
# Runs a libFuzzer target for FUZZ_SECONDS (default 60) on a scratch copy of
# its seed corpus, so the run adds no files to the tree:
#   scripts/fuzz.sh <fuzz target> <seed corpus folder> <artifact folder> [libFuzzer option]...
# Options given after the folders override the defaults below. Fails if the
# target fails, and if any input was kept as an artifact (a process the
# target started may keep one while the target itself goes on); the inputs
# are in the artifact folder, named after the target.
set -eu
target=$1 seeds=$2 artifacts=$3
shift 3
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
mkdir -p "$artifacts"
cp "$seeds"/* "$corpus"/
prefix="$artifacts/$(basename "$target")-"
kept() { find "$artifacts" -maxdepth 1 -name "$(basename "$prefix")*" | wc -l; }
kept_before=$(kept)
status=0
"$target" -max_total_time="${FUZZ_SECONDS:-60}" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$prefix" "$@" "$corpus" >"$corpus/fuzz.log" 2>&1 ||
    status=$?
tail -n 20 "$corpus/fuzz.log"
if [ "$status" -ne 0 ] || [ "$(kept)" -ne "$kept_before" ]; then
    echo "fuzzing found a fault (status $status); the input is in $artifacts" >&2
    exit 1
fi
