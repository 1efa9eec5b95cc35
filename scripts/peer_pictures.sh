#!/bin/sh
# Our rain beside the rain programs people know, at one screen size: each
# program at its defaults fills a WIDTHxHEIGHT Xvfb of its own (the hacks
# and our saver with --root, cmatrix in an xterm covering the screen), runs
# WARM seconds, and the screen is taken as a PNG. Every picture is then
# measured the same way, from its pixels alone: the screen cut into 8 x 8
# blocks, a block "lit" when its brightest pixel reaches LIT of 255 in
# luminance (Rec. 601); the share of blocks lit, and the median and the
# upper tenth of the lit blocks' brightest pixels.
#   scripts/peer_pictures.sh [OUTDIR [WIDTHxHEIGHT [WARM]]]
#                                  (default bench/peers 1280x720 20)
# Writes OUTDIR/NAME.png for each program, OUTDIR/side_by_side.png (all of
# them, labelled) and prints a Markdown table. SHIPRAIN_BUILD names the
# build folder whose shiprain-saver runs (default build/); extra arguments
# for it may be given in SAVER_ARGS.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/common.sh"
out=${1:-$root/bench/peers}
size=${2:-1280x720}
warm=${3:-20}
build=${SHIPRAIN_BUILD:-$DEFAULT_BUILD}
hacks=/usr/libexec/xscreensaver
LIT=40
width=${size%x*}
height=${size#*x}
install_deps test
command -v xterm >/dev/null || {
    echo "$0: needs xterm (apt-get install xterm) for cmatrix" >&2
    exit 1
}
[ -n "${SHIPRAIN_BUILD:-}" ] || build_with_preset default shiprain-saver
mkdir -p "$out"

program=
cleanup() {
    [ -z "$program" ] || kill "$program" 2>/dev/null || true
    stop_xvfb
}
trap cleanup EXIT INT TERM

shoot() { # name command...
    name=$1
    shift
    start_xvfb "${size}x24"
    "$@" >/dev/null 2>&1 &
    program=$!
    sleep "$warm"
    import -window root -depth 8 "$out/$name.png"
    kill "$program" 2>/dev/null || true
    wait "$program" 2>/dev/null || true
    program=
    stop_xvfb
}

# shellcheck disable=SC2086 # the arguments are meant to split into words
shoot shiprain-saver "$build/shiprain-saver" --root ${SAVER_ARGS:-}
# Straight to the rain: its default starts with a "trace program" scene.
shoot xmatrix "$hacks/xmatrix" --root --mode matrix
shoot glmatrix "$hacks/glmatrix" --root
# xterm's default 6 x 13 font: as many cells as cover the screen.
shoot cmatrix xterm -geometry "$((width / 6))x$((height / 13))+0+0" -bg black -fg white \
    -e cmatrix -b

echo "| program | blocks lit | median brightness of a lit block | upper tenth |"
echo "|---|---:|---:|---:|"
for name in shiprain-saver xmatrix glmatrix cmatrix; do
    convert "$out/$name.png" -colorspace Gray -depth 8 gray:- |
        python3 -c '
import sys
w, h, lit_at, name = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
data = sys.stdin.buffer.read()
peaks = []
for by in range(0, h - 7, 8):
    for bx in range(0, w - 7, 8):
        peaks.append(max(max(data[(by + y) * w + bx:(by + y) * w + bx + 8]) for y in range(8)))
lit = sorted(p for p in peaks if p >= lit_at)
share = len(lit) / len(peaks)
median = lit[len(lit) // 2] if lit else 0
upper = lit[int(len(lit) * 0.9)] if lit else 0
print(f"| {name} | {100 * share:.0f} % | {median} | {upper} |")
' "$width" "$height" "$LIT" "$name"
done
montage -label '%t' "$out/shiprain-saver.png" "$out/xmatrix.png" "$out/glmatrix.png" \
    "$out/cmatrix.png" -tile 2x2 -geometry +4+4 -background '#202020' -fill white \
    "$out/side_by_side.png"
echo "(each at its defaults on a $size screen after $warm s; a block of 8 x 8 pixels is lit from $LIT of 255)"
