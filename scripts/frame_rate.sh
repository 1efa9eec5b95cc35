#!/bin/sh
# Frames per second of the demo's own frame routine in real 640 x 480 and
# 1920 x 1080 windows beside the floor (a replay of only the library calls
# its frames make), the share of each library piece, and the start-up after
# the mode dialog; then the CPU use of the whole running demo, every thread
# included. Runs in an Xvfb of its own, so no display is needed:
#
#   scripts/frame_rate.sh [--frames N] [--cpu-seconds S] [--build DIR]
#
# Installs what is missing, like scripts/test.sh, and builds what it runs
# in build/; with --build it runs what DIR already holds instead (the test
# run does that).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
frames=1000
cpu_seconds=10
build=
while [ $# -gt 0 ]; do
    case $1 in
    --frames) frames=$2; shift 2 ;;
    --cpu-seconds) cpu_seconds=$2; shift 2 ;;
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    *) echo "usage: $0 [--frames N] [--cpu-seconds S] [--build DIR]" >&2; exit 2 ;;
    esac
done

if [ -z "$build" ]; then
    build=$root/build
    "$root/scripts/install-deps.sh" test
    cmake -S "$root" -B "$build" >/dev/null
    cmake --build "$build" -j "$(nproc)" --target frame_rate shiprain >/dev/null
fi

# Xvfb picks a free display and writes its number once it is ready.
ready=$(mktemp)
Xvfb -displayfd 3 -screen 0 2048x1200x24 -nolisten tcp -noreset 3>"$ready" 2>/dev/null &
xvfb=$!
demo=
cleanup() {
    if [ -n "$demo" ]; then kill "$demo" 2>/dev/null || true; fi
    kill "$xvfb" 2>/dev/null || true
    rm -f "$ready"
}
trap cleanup EXIT
for _ in $(seq 100); do
    [ -s "$ready" ] && break
    sleep 0.1
done
[ -s "$ready" ] || { echo "Xvfb did not start" >&2; exit 1; }
DISPLAY=:$(head -n 1 "$ready")
export DISPLAY

echo "== frame rate ($(grep -m 1 'model name' /proc/cpuinfo | sed 's/.*: //'), $(nproc) cores)"
"$build/bench/frame_rate" --frames "$frames"

[ "$cpu_seconds" -gt 0 ] || exit 0
echo
echo "== CPU use of the running demo over ${cpu_seconds}s (640 x 480 window)"
(cd "$root/data" && exec "$build/shiprain") 2>/dev/null &
demo=$!
# The mode dialog, then the demo's own window once Enter accepts the preset.
window_with_size() {
    for _ in $(seq 150); do
        for id in $(xdotool search --name '^shiprain$' 2>/dev/null); do
            if xdotool getwindowgeometry --shell "$id" | grep -q "^WIDTH=$1\$" &&
                xdotool getwindowgeometry --shell "$id" | grep -q "^HEIGHT=$2\$"; then
                echo "$id"
                return 0
            fi
        done
        sleep 0.1
    done
    return 1
}
dialog=$(window_with_size 320 200) || { echo "no mode dialog" >&2; exit 1; }
sleep 0.5
xdotool windowfocus "$dialog" key Return
window=$(window_with_size 640 480) || { echo "no demo window" >&2; exit 1; }
sleep 2

# User and system CPU time (clock ticks) of the process, then of each of
# its threads, oldest first: the main thread, then the library's.
times_of() { awk '{ print $14, $15 }' "$1"; }
percent() { echo $(( ($1) * 100 / (hz * cpu_seconds) )); }
hz=$(getconf CLK_TCK)
before=$(mktemp)
for task in $(ls /proc/$demo/task | sort -n); do
    echo "$task $(times_of "/proc/$demo/task/$task/stat")"
done >"$before"
set -- $(times_of "/proc/$demo/stat")
user_before=$1 system_before=$2
sleep "$cpu_seconds"
set -- $(times_of "/proc/$demo/stat")
echo "whole process: $(percent "$1 + $2 - user_before - system_before")% of one core" \
    "(user $(percent "$1 - user_before")%, system $(percent "$2 - system_before")%)"
while read -r tid user system; do
    [ -r "/proc/$demo/task/$tid/stat" ] || continue
    set -- $(times_of "/proc/$demo/task/$tid/stat")
    echo "  thread $tid: $(percent "$1 + $2 - user - system")%" \
        "(user $(percent "$1 - user")%, system $(percent "$2 - system")%)"
done <"$before"
rm -f "$before"

xdotool windowfocus "$window" key Escape
wait "$demo" && status=0 || status=$?
demo=
echo "demo ended with status $status"
exit "$status"
