#!/bin/sh
# Runs the real demo in a private Xvfb, accepts the preset mode and writes
# the README's pictures: docs/screenshot.png and docs/shiprain.gif.
#   scripts/screenshot.sh [path/to/shiprain]    (default: build/shiprain)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/common.sh"
demo=${1:-$DEFAULT_BUILD/shiprain}
frames=${GIF_FRAMES:-30}
# The rain fills the window before the first picture is taken.
rain_seconds=3
[ -x "$demo" ] || { echo "no demo at $demo: build it first (scripts/test.sh)" >&2; exit 1; }

work=$(mktemp -d)
demo_pid=""
cleanup() {
    [ -z "$demo_pid" ] || kill "$demo_pid" 2>/dev/null || true
    stop_xvfb
    rm -rf "$work"
}
trap cleanup EXIT INT TERM
start_xvfb 800x600x24

(cd "$root/data" && exec "$demo") 2>/dev/null &
demo_pid=$!

# The dialog first, then the window of the preset mode it opens.
dialog=$(wait_for_mode_dialog) || { echo "no mode dialog" >&2; exit 1; }
send_keys "$dialog" Return
window=$(wait_for_window '^shiprain$' "$PRESET_WIDTH" "$PRESET_HEIGHT") ||
    { echo "no demo window" >&2; exit 1; }
sleep "$rain_seconds"

mkdir -p "$root/docs"
import -window root -crop "${PRESET_WIDTH}x${PRESET_HEIGHT}+0+0" +repage "$root/docs/screenshot.png"
i=0
while [ "$i" -lt "$frames" ]; do
    import -window root -crop "${PRESET_WIDTH}x${PRESET_HEIGHT}+0+0" +repage "$work/frame_$(printf %03d "$i").png"
    sleep 0.1
    i=$((i + 1))
done
convert -delay 10 -loop 0 "$work"/frame_*.png -layers Optimize "$root/docs/shiprain.gif"

send_keys "$window" Escape
wait "$demo_pid" || true
demo_pid=""
echo "wrote docs/screenshot.png and docs/shiprain.gif"
