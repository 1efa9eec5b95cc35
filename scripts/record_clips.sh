#!/bin/sh
# Clips to share: the size of a 10 s recording at 640 x 480, 25 frames a
# second, the default look, in each format a chat program or a forum
# takes, and how fast an MP4 is written.
#
# 1. Sizes: MP4 (default --crf), WebM (default --crf), GIF, lossless WebP
#    and lossy WebP at several --quality values, each lossy WebP with its
#    PSNR against the lossless one (bench/webp_psnr.cpp: mean and lowest
#    over the frames).
# 2. MP4 speed at each SIZE: wall-clock and CPU time, "x real time" (the
#    clip's length over the wall-clock time).
# 3. With BEFORE=FOLDER (a build folder of an earlier tree, used as it
#    is): its GIF and WebP of the same clip, and its way to an MP4,
#    `shiprain-record -o - | ffmpeg -i - rain.mp4`.
#   scripts/record_clips.sh [SECONDS [SIZE...]]     (default 10 640x480 1920x1080)
# Builds shiprain-record and webp_psnr with the default preset (build/);
# SHIPRAIN_BUILD names another build folder, used as it is.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/common.sh"
seconds=${1:-10}
[ $# -gt 0 ] && shift
[ $# -gt 0 ] || set -- 640x480 1920x1080
fps=25
build=${SHIPRAIN_BUILD:-$DEFAULT_BUILD}
install_deps test
[ -n "${SHIPRAIN_BUILD:-}" ] || build_with_preset default shiprain-record webp_psnr
recorder=$build/shiprain-record
psnr=$build/bench/webp_psnr

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
now() { date +%s.%N; }
mib() { awk -v b="$1" 'BEGIN { printf "%.2f", b / 1048576 }'; }
size_of() { stat -c %s "$1"; }

echo "$seconds s at 640x480, $fps fps ($(machine_text))"
printf '%-22s %10s %12s\n' format MiB psnr_dB
record() { # NAME OPTION... : records into $work/NAME and prints its size
    name=$1
    shift
    "$recorder" -q --size 640x480 --rate "$fps" --seconds "$seconds" "$@" -o "$work/$name"
}
record rain.mp4
printf '%-22s %10s %12s\n' "MP4" "$(mib "$(size_of "$work/rain.mp4")")" -
record rain.webm
printf '%-22s %10s %12s\n' "WebM" "$(mib "$(size_of "$work/rain.webm")")" -
record rain.gif
printf '%-22s %10s %12s\n' "GIF" "$(mib "$(size_of "$work/rain.gif")")" -
record lossless.webp
printf '%-22s %10s %12s\n' "WebP lossless" "$(mib "$(size_of "$work/lossless.webp")")" -
for quality in 30 50 70 90; do
    record "q$quality.webp" --quality "$quality"
    printf '%-22s %10s %12s\n' "WebP --quality $quality" \
        "$(mib "$(size_of "$work/q$quality.webp")")" \
        "$("$psnr" "$work/lossless.webp" "$work/q$quality.webp" | tr ' ' /)"
done
rm -f "$work"/*

echo
echo "MP4 written, $seconds s at $fps fps"
printf '%-10s %9s %8s %9s %10s\n' size wall_s cpu_s x_real MiB
for size in "$@"; do
    children_cpu "$work/times" >"$work/cpu0"
    start=$(now)
    "$recorder" -q --size "$size" --rate "$fps" --seconds "$seconds" -o "$work/rain.mp4"
    end=$(now)
    children_cpu "$work/times" >"$work/cpu1"
    awk -v s="$size" -v w0="$start" -v w1="$end" -v c0="$(cat "$work/cpu0")" \
        -v c1="$(cat "$work/cpu1")" -v len="$seconds" \
        -v mib="$(mib "$(size_of "$work/rain.mp4")")" 'BEGIN {
        wall = w1 - w0
        printf "%-10s %9.2f %8.2f %9.1f %10s\n", s, wall, c1 - c0, len / wall, mib }'
done

[ -n "${BEFORE:-}" ] || exit 0
before=$BEFORE/shiprain-record
echo
echo "before ($before), $seconds s at 640x480"
printf '%-34s %10s %9s\n' way MiB wall_s
for name in rain.gif lossless.webp; do
    start=$(now)
    "$before" -q --size 640x480 --fps "$fps" --seconds "$seconds" -o "$work/$name"
    end=$(now)
    awk -v n="$name" -v w0="$start" -v w1="$end" -v mib="$(mib "$(size_of "$work/$name")")" \
        'BEGIN { printf "%-34s %10s %9.2f\n", n, mib, w1 - w0 }'
done
for size in "$@"; do
    start=$(now)
    "$before" -q --size "$size" --fps "$fps" --seconds "$seconds" -o - |
        ffmpeg -nostdin -v error -y -i - "$work/piped.mp4"
    end=$(now)
    awk -v n="-o - | ffmpeg -i - ($size)" -v w0="$start" -v w1="$end" \
        -v mib="$(mib "$(size_of "$work/piped.mp4")")" \
        'BEGIN { printf "%-34s %10s %9.2f\n", n, mib, w1 - w0 }'
done
