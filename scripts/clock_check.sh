#!/bin/sh
# Does the demo keep real time? Runs the real demo, watched from outside by
# bench/clock_check (see its header), at 640 x 480 and 1920 x 1080, on a
# quiet machine and with two spinning processes beside it, and prints a
# table for each: frames shown per second, the readout against them, the
# share of "-1" frames, each axis's turn rate against its stated one, CPU
# per thread and Enter to first frame. Then ten short runs for the
# start-up time alone.
#
#   scripts/clock_check.sh [--runs N] [--seconds S] [--against COMMIT]
#                          [--bars strict|loose] [--quick] [--build DIR]
#
# --against also builds the demo of an earlier commit and measures it the
# same way, by turns with this tree's. --bars holds every run against the
# targets (exit status 1 if one is missed). --quick is the test command's
# short run: one run of each size, the larger one busy, loose bars, no
# start-up series. Installs what is missing and builds with the default
# preset, unless --build names a build folder to take the programs from.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/common.sh"
runs=3
seconds=5
against=
bars=
quick=
build=
usage() {
    echo "usage: $0 [--runs N] [--seconds S] [--against COMMIT] [--bars strict|loose] [--quick] [--build DIR]" >&2
    exit 2
}
while [ $# -gt 0 ]; do
    case $1 in
    --runs) [ $# -ge 2 ] || usage; runs=$2; shift 2 ;;
    --seconds) [ $# -ge 2 ] || usage; seconds=$2; shift 2 ;;
    --against) [ $# -ge 2 ] || usage; against=$2; shift 2 ;;
    --bars) [ $# -ge 2 ] || usage; bars="--bars $2"; shift 2 ;;
    --quick) quick=yes; shift ;;
    --build) [ $# -ge 2 ] || usage; build=$(cd "$2" && pwd); shift 2 ;;
    *) usage ;;
    esac
done

if [ -z "$build" ]; then
    install_deps test
    build_with_preset default clock_check
    build=$DEFAULT_BUILD
fi

work=$(mktemp -d)
cleanup() {
    if [ -n "$against" ]; then
        remove_old_worktree "$work/old"
    fi
    rm -rf "$work"
}
trap cleanup EXIT

demos="this:$build/shiprain"
if [ -n "$against" ]; then
    build_old_commit "$against" "$work/old" \
        "-DSHIPRAIN_TESTS=OFF -DSHIPRAIN_BENCH=OFF -DSHIPRAIN_CONVERTER=OFF" shiprain
    demos="$against:$work/old/build/shiprain $demos"
fi

check() { # label demo size busy runs seconds [more options]
    label=$1 demo=$2 size=$3 busy=$4 n=$5 s=$6
    shift 6
    # shellcheck disable=SC2086 # $bars is an option and its value
    "$build/bench/clock_check" --demo "$demo" --probe "$build/tests/support/libshiprain_call_probe.so" \
        --model-dir "$root/data" --label "$label" --size "$size" --busy "$busy" \
        --runs "$n" --seconds "$s" "$@" $bars
}

echo "== real time ($(machine_text))"
echo
status=0
if [ -n "$quick" ]; then
    bars=${bars:---bars loose}
    check this "$build/shiprain" 640x480 0 1 2 || status=1
    check this "$build/shiprain" 1920x1080 2 1 2 || status=1
    exit $status
fi

for size in 640x480 1920x1080; do
    for busy in 0 2; do
        for entry in $demos; do
            check "${entry%%:*}" "${entry#*:}" "$size" "$busy" "$runs" "$seconds" || status=1
        done
    done
done

echo "== Enter to first frame, 640 x 480, ten runs"
echo
for entry in $demos; do
    check "${entry%%:*}" "${entry#*:}" 640x480 0 10 0.5 --warm-up 1.5 || status=1
done
exit $status
