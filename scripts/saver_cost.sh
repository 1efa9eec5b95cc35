#!/bin/sh
# What shiprain-saver and shiprain-view cost beside Debian's own rain
# hacks, glmatrix (xscreensaver-gl) and xmatrix (xscreensaver-data-extra),
# each at its defaults on a 1920 x 1080 screen: the hacks and the saver with
# --root, as xscreensaver runs them, the viewer in its own window covering
# the screen (--fullscreen); and, for the cost of the look, the saver with
# the look it had before the front ends' own (the demo's: background 128,
# one spark a frame, glyphs at their size). By turns, ROUNDS times, each
# run in an Xvfb of its own: WARM
# seconds to settle, then SECONDS measured. For each: the CPU the program
# used (all its threads; glmatrix renders with Mesa's llvmpipe on the CPU),
# the CPU the X server used for it, the frames it showed and the glyphs it
# drew, counted from outside by a preloaded probe (tests/support/call_probe.cpp:
# the saver's and the viewer's text calls and their one completion-asking
# shared-memory copy a frame, glmatrix's quads and buffer swaps, xmatrix's
# glyph copies), and the CPU per glyph.
#   scripts/saver_cost.sh [ROUNDS [SECONDS [WARM]]]     (default 3 20 10)
# Builds what it runs with the default preset (build/); SHIPRAIN_BUILD names
# another build folder (or a copy of its shiprain-saver, shiprain-view,
# share/ and tests/support/libshiprain_call_probe.so), which is used as it
# is.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/common.sh"
rounds=${1:-3}
seconds=${2:-20}
warm=${3:-10}
build=${SHIPRAIN_BUILD:-$DEFAULT_BUILD}
hacks=/usr/libexec/xscreensaver
install_deps test
[ -n "${SHIPRAIN_BUILD:-}" ] ||
    build_with_preset default shiprain-saver shiprain-view shiprain_call_probe
probe=$build/tests/support/libshiprain_call_probe.so
ticks=$(getconf CLK_TCK)

work=$(mktemp -d)
program=
cleanup() {
    [ -z "$program" ] || kill "$program" 2>/dev/null || true
    stop_xvfb
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

# utime + stime of a process, all threads, in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
# Counter N (0-based) of the probe's file, in the order of ProbeCounts in
# tests/support/call_probe.h.
counter() { od -A n -t u8 -j $(($2 * 8)) -N 8 "$1" | tr -d ' '; }
COMPLETED_PUTS=0 COPY_AREAS=2 TEXTS=4 BEGINS=5 SWAPS=8
# Those five counters, in that order.
counters() {
    for i in $COMPLETED_PUTS $COPY_AREAS $TEXTS $BEGINS $SWAPS; do counter "$work/counts" "$i"; done
}

run() { # name command...
    name=$1
    shift
    rm -f "$work/counts"
    start_xvfb 1920x1080x24
    LD_PRELOAD=$probe SHIPRAIN_PROBE_FILE=$work/counts "$@" >/dev/null 2>&1 &
    program=$!
    sleep "$warm"
    c0=$(cpu_ticks "$program"); s0=$(cpu_ticks "$xvfb_pid")
    set -- $(counters)
    f0=$1 copies0=$2 texts0=$3 quads0=$4 swaps0=$5
    t0=$(date +%s.%N)
    sleep "$seconds"
    c1=$(cpu_ticks "$program"); s1=$(cpu_ticks "$xvfb_pid")
    set -- $(counters)
    t1=$(date +%s.%N)
    kill "$program"
    wait "$program" 2>/dev/null || true
    program=
    stop_xvfb
    case $name in
    shiprain-*) frames=$(($1 - f0)) glyphs=$(($3 - texts0)) ;;
    glmatrix) frames=$(($5 - swaps0)) glyphs=$(($4 - quads0)) ;;
    xmatrix) frames=- glyphs=$(($2 - copies0)) ;;
    esac
    awk -v name="$name" -v c=$((c1 - c0)) -v s=$((s1 - s0)) -v t0="$t0" -v t1="$t1" \
        -v hz="$ticks" -v frames="$frames" -v glyphs="$glyphs" 'BEGIN {
        t = t1 - t0
        rate = "-"
        if (frames != "-") rate = sprintf("%.1f", frames / t)
        per_glyph = 0; with_server = 0
        if (glyphs > 0) { per_glyph = 1e6 * c / hz / glyphs; with_server = 1e6 * (c + s) / hz / glyphs }
        printf "%s %.1f %.1f %.1f %s %.0f %.2f %.2f\n", name, 100 * c / hz / t, 100 * s / hz / t,
            100 * (c + s) / hz / t, rate, glyphs / t, per_glyph, with_server
    }' >>"$work/runs"
    tail -n 1 "$work/runs" >&2
}

echo "load before: $(uptime)" >&2
round=1
while [ "$round" -le "$rounds" ]; do
    run shiprain-saver "$build/shiprain-saver" --root
    run shiprain-view "$build/shiprain-view" --fullscreen
    # One spark a frame over the 240 columns of 1920 pixels.
    run shiprain-saver-demo-look "$build/shiprain-saver" --root --background 128 \
        --density 0.33333 --scale 1
    run glmatrix "$hacks/glmatrix" --root
    run xmatrix "$hacks/xmatrix" --root
    round=$((round + 1))
done
echo "load after: $(uptime)" >&2

echo "| program | CPU, % of a core | X server CPU, % | together, % | frames/s | glyphs/s | CPU µs a glyph | with the server, µs a glyph |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|"
for name in shiprain-saver shiprain-view glmatrix xmatrix shiprain-saver-demo-look; do
    grep "^$name " "$work/runs" | sort -k 4 -n | awk -v n="$rounds" '
        { row[NR] = $0 } END { split(row[int((NR + 1) / 2)], f, " ")
          printf "| %s | %s | %s | %s | %s | %s | %s | %s |\n", f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8] }'
done
echo "(medians by the program's and the server's CPU together of $rounds runs each, $seconds s measured after $warm s)"
