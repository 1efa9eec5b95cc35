#!/bin/sh
# Writes the README's picture of shiprain-term, docs/terminal.png: the real
# program in a real terminal (xterm, 100 x 32 cells of DejaVu Sans Mono,
# its 256 colours) in a private Xvfb, at exact moments so the picture is
# the same every time (--rate 50 --frames 150: the frame of 2.98 s in),
# with the front ends' own look.
#   scripts/term_screenshot.sh [path/to/shiprain-term]  (default: build/shiprain-term)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/common.sh"
term=${1:-$DEFAULT_BUILD/shiprain-term}
[ -x "$term" ] || { echo "no shiprain-term at $term: build it first" >&2; exit 1; }
command -v xterm >/dev/null || { echo "needs xterm (apt install xterm)" >&2; exit 1; }

work=$(mktemp -d)
xterm_pid=""
cleanup() {
    [ -z "$xterm_pid" ] || kill "$xterm_pid" 2>/dev/null || true
    stop_xvfb
    rm -rf "$work"
}
trap cleanup EXIT INT TERM
start_xvfb 1280x800x24

# The program leaves the last frame up (its frames stop at 150).
xterm -geometry 100x32+0+0 -fa 'DejaVu Sans Mono' -fs 10 -bg black -fg gray \
    -tn xterm-256color -b 0 -bw 0 -title shiprain-term \
    -e "$term" --rate 50 --frames 150 --delay 5000 &
xterm_pid=$!
window=$(wait_for_window '^shiprain-term$' '[0-9]*' '[0-9]*') ||
    { echo "no terminal window" >&2; exit 1; }
# 150 frames at 5 ms and the terminal's drawing.
sleep 3
mkdir -p "$root/docs"
import -window "$window" "$root/docs/terminal.png"
echo "wrote docs/terminal.png"
