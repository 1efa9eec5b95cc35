#!/bin/sh
# Resident memory of shiprain-saver over time: the saver at its default
# pacing with the bundled ship in a 1920 x 1080 window of its own, in an
# Xvfb of its own; VmRSS every STEP seconds for SECONDS seconds.
#   scripts/saver_memory.sh [SECONDS [STEP]]     (default 600 and 30)
# Prints one line per sample (seconds, KiB) and the growth from the first
# sample after the warm-up to the last.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
step=${2:-30}
saver=${SHIPRAIN_SAVER:-$root/build/shiprain-saver}
[ -x "$saver" ] || cmake --build "$root/build" --target shiprain-saver >/dev/null

work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
trap 'kill $saver_pid $xvfb 2>/dev/null; rm -rf "$work"' EXIT INT TERM
saver_pid=
while [ ! -s "$work/display" ]; do sleep 0.1; done
DISPLAY=:$(cat "$work/display") "$saver" --geometry 1920x1080 &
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
