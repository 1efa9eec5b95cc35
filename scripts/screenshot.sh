#!/bin/sh
# Runs the real demo in a private Xvfb, accepts the preset mode and writes
# the README's pictures: docs/screenshot.png and docs/shiprain.gif.
#   scripts/screenshot.sh [path/to/shiprain]    (default: build/shiprain)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
demo=${1:-$root/build/shiprain}
frames=${GIF_FRAMES:-30}
[ -x "$demo" ] || { echo "no demo at $demo: build it first (scripts/test.sh)" >&2; exit 1; }

work=$(mktemp -d)
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $demo_pid $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT INT TERM
demo_pid=""
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
DISPLAY=":$(cat "$work/display")"
export DISPLAY

(cd "$root/data" && exec "$demo") 2>/dev/null &
demo_pid=$!

window_of_size() {
    for id in $(xdotool search --name '^shiprain$' 2>/dev/null); do
        if xdotool getwindowgeometry --shell "$id" | grep -q "WIDTH=$1"; then
            echo "$id"
            return
        fi
    done
}

# The dialog first, then the 640 x 480 window it opens.
for _ in $(seq 100); do id=$(window_of_size 320); [ -n "$id" ] && break; sleep 0.1; done
sleep 1
xdotool windowfocus "$id"
sleep 0.2
xdotool key Return
for _ in $(seq 100); do id=$(window_of_size 640); [ -n "$id" ] && break; sleep 0.1; done
sleep 3

mkdir -p "$root/docs"
import -window root -crop 640x480+0+0 +repage "$root/docs/screenshot.png"
i=0
while [ "$i" -lt "$frames" ]; do
    import -window root -crop 640x480+0+0 +repage "$work/frame_$(printf %03d "$i").png"
    sleep 0.1
    i=$((i + 1))
done
convert -delay 10 -loop 0 "$work"/frame_*.png -layers Optimize "$root/docs/shiprain.gif"

xdotool windowfocus "$id"
xdotool key Escape
wait "$demo_pid" || true
demo_pid=""
echo "wrote docs/screenshot.png and docs/shiprain.gif"
