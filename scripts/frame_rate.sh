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
# with the default preset (build/); with --build it runs what DIR already
# holds instead (the test run does that).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/common.sh"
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
    build=$DEFAULT_BUILD
    install_deps test
    build_with_preset default frame_rate shiprain
fi

demo=
cleanup() {
    if [ -n "$demo" ]; then kill "$demo" 2>/dev/null || true; fi
    stop_xvfb
}
trap cleanup EXIT
start_xvfb 2048x1200x24

echo "== frame rate ($(machine_text))"
"$build/bench/frame_rate" --frames "$frames"

[ "$cpu_seconds" -gt 0 ] || exit 0
echo
echo "== CPU use of the running demo over ${cpu_seconds}s ($PRESET_WIDTH x $PRESET_HEIGHT window)"
(cd "$root/data" && exec "$build/shiprain") 2>/dev/null &
demo=$!
# The mode dialog, then the demo's own window once Enter accepts the preset;
# the first seconds of frames (the rain filling the window) are not measured.
dialog=$(wait_for_mode_dialog) || { echo "no mode dialog" >&2; exit 1; }
send_keys "$dialog" Return
window=$(wait_for_window '^shiprain$' "$PRESET_WIDTH" "$PRESET_HEIGHT") ||
    { echo "no demo window" >&2; exit 1; }
settle_seconds=2
sleep "$settle_seconds"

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

send_keys "$window" Escape
wait "$demo" && status=0 || status=$?
demo=
echo "demo ended with status $status"
exit "$status"
