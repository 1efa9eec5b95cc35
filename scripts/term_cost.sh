#!/bin/sh
# What shiprain-term costs beside cmatrix (Debian's cmatrix 2.0), in tmux
# at 80 x 24 and 240 x 67 cells. By turns, in one run, each program in a
# tmux server of its own (started with -L and no configuration) in a
# session of that size: WARM seconds to settle, then SECONDS measured. For
# each: the CPU of the program and of its tmux server (utime + stime from
# /proc), the bytes the program wrote to the terminal a second (wchar of
# /proc/PID/io: it writes nothing else) and its frames a second: each
# program waits once a frame (ours in ppoll, cmatrix in clock_nanosleep),
# counted by strace with a seccomp filter (--seccomp-bpf: only that call
# stops the program, so the count costs next to nothing) over the same
# SECONDS.
#   scripts/term_cost.sh [SECONDS [WARM]]     (default 10 3)
# Ours runs at its default pace (50 frames a second) with TERM=tmux-256color
# in each colour mode (24-bit through tmux-direct); cmatrix at -u 2 (its
# pause after a frame in hundredths of a second: the rate nearest 50) and,
# for its own cost at a rate, at -u 1. Beside them, BEFORE=PATH, another
# shiprain-term (an older build) to compare with.
# Builds shiprain-term with the default preset (build/);
# SHIPRAIN_BUILD names another build folder. SIZES="80x24 240x67" and
# MODES="256 truecolor 8" choose the rows.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/common.sh"
seconds=${1:-10}
warm=${2:-3}
build=${SHIPRAIN_BUILD:-$DEFAULT_BUILD}
install_deps test
[ -n "${SHIPRAIN_BUILD:-}" ] || build_with_preset default shiprain-term
term=$build/shiprain-term
ticks=$(getconf CLK_TCK)
socket=shiprain-term-cost-$$
work=$(mktemp -d)

cleanup() {
    tmux -L "$socket" kill-server 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
written() { awk '$1 == "wchar:" { print $2 }' "/proc/$1/io"; }
# The calls of the trace from time $2 to $3 (seconds since the epoch).
calls_between() { awk -v from="$2" -v to="$3" '$2 >= from && $2 < to' "$1" | wc -l; }

printf '| size | program | CPU %% | tmux CPU %% | total %% | frames/s | bytes/s |\n'
printf '|---|---|---:|---:|---:|---:|---:|\n'
run() { # size name wait-call command...
    size=$1 name=$2 wait_call=$3
    shift 3
    rm -f "$work/trace"
    tmux -L "$socket" -f /dev/null new-session -d -x "${size%x*}" -y "${size#*x}" \
        -e TERM=tmux-256color \
        "exec strace -f --seccomp-bpf -ttt -e trace=$wait_call -o $work/trace $*"
    tmux -L "$socket" set-option -g remain-on-exit on
    sleep "$warm"
    server=$(tmux -L "$socket" display-message -p '#{pid}')
    program=$(pgrep -P "$(tmux -L "$socket" list-panes -F '#{pane_pid}')")
    c0=$(cpu_ticks "$program") s0=$(cpu_ticks "$server") w0=$(written "$program")
    t0=$(date +%s.%N)
    sleep "$seconds"
    c1=$(cpu_ticks "$program") s1=$(cpu_ticks "$server") w1=$(written "$program")
    t1=$(date +%s.%N)
    dead=$(tmux -L "$socket" list-panes -F '#{pane_dead}')
    tmux -L "$socket" kill-server
    [ "$dead" = 0 ] || name="$name (ended early)"
    frames=$(calls_between "$work/trace" "$t0" "$t1")
    awk -v size="$size" -v name="$name" -v c=$((c1 - c0)) -v s=$((s1 - s0)) \
        -v w=$((w1 - w0)) -v f="$frames" -v t="$seconds" -v hz="$ticks" 'BEGIN {
        printf "| %s | %s | %.1f | %.1f | %.1f | %.1f | %d |\n", size, name,
            100 * c / hz / t, 100 * s / hz / t, 100 * (c + s) / hz / t, f / t, w / t }'
}

for size in ${SIZES:-80x24 240x67}; do
    for mode in ${MODES:-256 truecolor 8}; do
        [ -z "${BEFORE:-}" ] || run "$size" "before ($mode)" ppoll "$BEFORE --colors $mode"
        run "$size" "shiprain-term ($mode)" ppoll "$term --colors $mode"
    done
    run "$size" "cmatrix -u 2" clock_nanosleep "cmatrix -u 2"
    run "$size" "cmatrix -u 1" clock_nanosleep "cmatrix -u 1"
done
