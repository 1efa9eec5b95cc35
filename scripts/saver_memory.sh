#!/bin/sh
# Resident memory of shiprain-saver over time: the saver at its default
# pacing with the bundled ship in a 1920 x 1080 window of its own, in an
# Xvfb of its own; VmRSS every STEP seconds for SECONDS seconds.
#   scripts/saver_memory.sh [SECONDS [STEP]]     (default 600 and 30)
# Prints one line per sample (seconds, KiB) and the growth from the first
# sample after the warm-up to the last.
# Builds the saver with the default preset (build/) unless SHIPRAIN_SAVER
# names one.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/common.sh"
seconds=${1:-600}
step=${2:-30}
saver=${SHIPRAIN_SAVER:-}
if [ -z "$saver" ]; then
    build_with_preset default shiprain-saver
    saver=$DEFAULT_BUILD/shiprain-saver
fi

saver_pid=
cleanup() {
    [ -z "$saver_pid" ] || kill "$saver_pid" 2>/dev/null || true
    stop_xvfb
}
trap cleanup EXIT INT TERM
start_xvfb 1920x1080x24
"$saver" --geometry 1920x1080 &
saver_pid=$!
elapsed=0
while [ "$elapsed" -le "$seconds" ]; do
    rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$saver_pid/status")
    echo "$elapsed s: $rss KiB"
    [ "$elapsed" -eq "$step" ] && first=$rss
    last=$rss
    sleep "$step"
    elapsed=$((elapsed + step))
done
echo "from ${step} s to the end: ${first:-$last} KiB -> $last KiB ($((last - ${first:-$last})) KiB)"
