#!/bin/sh
# How fast shiprain-record writes each format, and what a user gets who
# records the rain without it.
#
# 1. shiprain-record, for each SIZE and each format (GIF; WebP lossless and
#    at --quality 80; one PNG a frame; a .y4m stream; MP4 and WebM at their
#    default --crf), records SECONDS at
#    25 frames a second: the wall-clock and CPU time, the ratio of the
#    recording's length to the wall-clock time ("x real time") and the
#    size of what was written.
# 2. The same clip the way one makes it without us: shiprain-saver
#    --geometry SIZE in an Xvfb of its own, captured by ffmpeg -f x11grab
#    at 25 frames a second (losslessly, libx264rgb -qp 0): the wall-clock
#    time, ffmpeg's duplicated and dropped frames, how many captured frames
#    differ from the one before, and how many equal the frame composed at
#    k / 25 s (our GIF's frame k, compared pixel for pixel by ffmpeg's psnr
#    filter).
#   scripts/record_speed.sh [SECONDS [SIZE...]]    (default 10 640x480 1920x1080)
# RUNS (default 3) recordings of each format and size are made; the table
# gives the one of median wall-clock time.
# Builds shiprain-record and shiprain-saver with the default preset
# (build/); SHIPRAIN_BUILD names another build folder, used as it is.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/common.sh"
seconds=${1:-10}
[ $# -gt 0 ] && shift
[ $# -gt 0 ] || set -- 640x480 1920x1080
fps=25
runs=${RUNS:-3}
build=${SHIPRAIN_BUILD:-$DEFAULT_BUILD}
install_deps test
[ -n "${SHIPRAIN_BUILD:-}" ] || build_with_preset default shiprain-record shiprain-saver
recorder=$build/shiprain-record
saver=$build/shiprain-saver

work=$(mktemp -d)
saver_pid=
cleanup() {
    [ -z "$saver_pid" ] || kill "$saver_pid" 2>/dev/null || true
    stop_xvfb
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

now() { date +%s.%N; }
bytes_of() { du -cb "$@" | tail -n 1 | cut -f 1; }
mib() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1048576 }'; }

echo "shiprain-record, $seconds s at $fps fps ($(machine_text))"
printf '%-10s %-16s %9s %8s %9s %10s\n' size format wall_s cpu_s x_real size_MiB
for size in "$@"; do
    for format in gif webp webp-q80 png-frames y4m mp4 webm; do
        case $format in
        gif) output=$work/out/rain.gif options= ;;
        webp) output=$work/out/rain.webp options= ;;
        webp-q80) output=$work/out/rain.webp options="--quality 80" ;;
        png-frames) output=$work/out/%04d.png options= ;;
        y4m) output=$work/out/rain.y4m options= ;;
        mp4) output=$work/out/rain.mp4 options= ;;
        webm) output=$work/out/rain.webm options= ;;
        esac
        : >"$work/runs"
        run=0
        while [ "$run" -lt "$runs" ]; do
            rm -rf "$work/out"
            mkdir "$work/out"
            children_cpu "$work/times" >"$work/cpu0"
            start=$(now)
            # shellcheck disable=SC2086 # the options are meant to split
            "$recorder" -q --size "$size" --rate "$fps" --seconds "$seconds" $options -o "$output"
            end=$(now)
            children_cpu "$work/times" >"$work/cpu1"
            awk -v w0="$start" -v w1="$end" -v c0="$(cat "$work/cpu0")" -v c1="$(cat "$work/cpu1")" \
                'BEGIN { printf "%.2f %.2f\n", w1 - w0, c1 - c0 }' >>"$work/runs"
            run=$((run + 1))
        done
        median=$(sort -n "$work/runs" | sed -n "$(((runs + 1) / 2))p")
        awk -v s="$size" -v f="$format" -v wall="${median% *}" -v cpu="${median#* }" \
            -v len="$seconds" -v mib="$(mib "$(bytes_of "$work"/out/*)")" 'BEGIN {
            printf "%-10s %-16s %9.2f %8.2f %9.1f %10s\n", s, f, wall, cpu, len / wall, mib }'
    done
done
rm -rf "$work/out"

echo
echo "shiprain-saver in Xvfb, captured by ffmpeg -f x11grab, $seconds s at $fps fps"
printf '%-10s %9s %5s %5s %16s %18s\n' size wall_s dup drop frames_changed equal_to_k/fps
for size in "$@"; do
    width=${size%x*} height=${size#*x}
    frames=$((seconds * fps))
    "$recorder" -q --size "$size" --rate "$fps" --seconds "$seconds" -o "$work/ours.gif"
    start_xvfb "${size}x24"
    "$saver" --geometry "$size" >/dev/null 2>&1 &
    saver_pid=$!
    wait_for_window '^shiprain$' "$width" "$height" >/dev/null ||
        { echo "no saver window" >&2; exit 1; }
    # What a user does: wait until the rain has filled the window, then
    # capture. The wall-clock time is the capture's.
    sleep 3
    start=$(now)
    ffmpeg -nostdin -y -loglevel error -stats -f x11grab -framerate "$fps" \
        -video_size "$size" -i "$DISPLAY.0+0,0" -t "$seconds" \
        -c:v libx264rgb -preset ultrafast -qp 0 "$work/captured.mkv" 2>"$work/ffmpeg.log"
    end=$(now)
    kill "$saver_pid" 2>/dev/null || true
    wait "$saver_pid" 2>/dev/null || true
    saver_pid=
    stop_xvfb
    stats=$(tr '\r' '\n' <"$work/ffmpeg.log" | grep 'frame=' | tail -n 1)
    # ffmpeg shows dup= and drop= only once there are some.
    dup=$(echo "$stats" | sed -n 's/.*dup=\([0-9]*\).*/\1/p')
    drop=$(echo "$stats" | sed -n 's/.*drop=\([0-9]*\).*/\1/p')
    # Frames that differ from the one before, by their hashes.
    changed=$(ffmpeg -nostdin -loglevel error -i "$work/captured.mkv" -pix_fmt rgb24 \
        -f framemd5 - | grep -v '^#' | awk -F, '{ gsub(/ /, "", $6) } $6 != last { n++ } { last = $6 } END { print n - 1 }')
    # Captured frame k against the frame composed at k / fps.
    ffmpeg -nostdin -loglevel error -i "$work/captured.mkv" -i "$work/ours.gif" -lavfi \
        "[0:v]setpts=N/$fps/TB,format=rgb24[a];[1:v]setpts=N/$fps/TB,format=rgb24[b];[a][b]psnr=stats_file=$work/psnr.log" \
        -f null - 2>/dev/null
    equal=$(grep -c 'mse_avg:0.00 ' "$work/psnr.log" || true)
    compared=$(wc -l <"$work/psnr.log")
    awk -v s="$size" -v w0="$start" -v w1="$end" -v dup="${dup:-0}" -v drop="${drop:-0}" \
        -v changed="$changed" -v frames="$frames" -v equal="$equal" -v compared="$compared" 'BEGIN {
        printf "%-10s %9.2f %5s %5s %16s %18s\n", s, w1 - w0, dup, drop, changed "/" frames - 1, equal "/" compared }'
    rm -f "$work/captured.mkv" "$work/ours.gif" "$work/psnr.log"
done
