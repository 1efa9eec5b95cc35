#!/bin/sh
# The demo's frames per second against an earlier commit's, side by side in
# one Xvfb: builds the commit's frame-rate tool in a scratch worktree, then
# runs the two tools by turns (each with its own bundled ship) and prints
# the median demo frames/s of each at 640 x 480 and 1920 x 1080:
#
#   scripts/frame_rate_against.sh COMMIT [--rounds R] [--frames N]
#
# Installs what is missing, like scripts/test.sh; builds this tree with the
# default preset (build/).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/common.sh"
[ $# -ge 1 ] || { echo "usage: $0 COMMIT [--rounds R] [--frames N]" >&2; exit 2; }
commit=$1
shift
rounds=5
frames=1000
while [ $# -gt 0 ]; do
    case $1 in
    --rounds) rounds=$2; shift 2 ;;
    --frames) frames=$2; shift 2 ;;
    *) echo "usage: $0 COMMIT [--rounds R] [--frames N]" >&2; exit 2 ;;
    esac
done

install_deps test
work=$(mktemp -d)
cleanup() {
    stop_xvfb
    remove_old_worktree "$work/old"
    rm -rf "$work"
}
trap cleanup EXIT

build_old_commit "$commit" "$work/old" "-DSHIPRAIN_TESTS=OFF" frame_rate
build_with_preset default frame_rate
start_xvfb 2048x1200x24

# Both tools print a table row per screen: "| 640 x 480 | <demo frames/s> | ...".
demo_rate() { awk -F'|' -v screen="$1" '$2 ~ screen { gsub(/ /, "", $3); print $3 }'; }
i=0
while [ "$i" -lt "$rounds" ]; do
    for side in old new; do
        if [ $side = old ]; then tool=$work/old/build/bench/frame_rate; else tool=$DEFAULT_BUILD/bench/frame_rate; fi
        "$tool" --frames "$frames" >"$work/out" 2>/dev/null
        for screen in "640 x 480" "1920 x 1080"; do
            echo "$side|$screen|$(demo_rate "$screen" <"$work/out")" >>"$work/rates"
        done
    done
    i=$((i + 1))
done

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
echo "| screen | $commit frames/s | this tree frames/s | change |"
echo "|---|---:|---:|---:|"
for screen in "640 x 480" "1920 x 1080"; do
    old=$(awk -F'|' -v s="$screen" '$1 == "old" && $2 == s { print $3 }' "$work/rates" | median)
    new=$(awk -F'|' -v s="$screen" '$1 == "new" && $2 == s { print $3 }' "$work/rates" | median)
    echo "| $screen | $old | $new | $(awk -v o="$old" -v n="$new" 'BEGIN { printf "%+.1f %%", 100 * (n - o) / o }') |"
done
echo "(medians of $rounds runs of $frames frames each, taken by turns)"
