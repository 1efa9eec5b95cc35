# The steps the scripts share, sourced by them (and by tests/package/):
#
#   root=$(cd "$(dirname "$0")/.." && pwd)
#   . "$root/scripts/common.sh"
#
# Builds go through the presets of CMakePresets.json, so every build of
# this tree has the settings its folder is meant to have; the X server and
# the windows are waited for, bounded in seconds, never for a fixed time.

# The folders the "default", "sanitize" and "demo" presets build in.
DEFAULT_BUILD=$root/build
SANITIZE_BUILD=$root/build-san
DEMO_BUILD=$root/build-demo

# The packages `scripts/install-deps.sh PURPOSE` lists, installed if missing.
install_deps() {
    "$root/scripts/install-deps.sh" "$1"
}

# CPU seconds (user + system) the calling shell's children have used so
# far: the second line of `times`, which must run in that shell itself (not
# in a command substitution's subshell), so it goes through SCRATCH.
#   children_cpu SCRATCH >FILE
children_cpu() {
    times >"$1"
    sed -n 2p "$1" | awk '{
        total = 0
        for (i = 1; i <= 2; i++) { split($i, t, "m"); total += t[1] * 60 + t[2] }
        printf "%.2f", total }'
}

# Configures this tree with PRESET (every time, so a folder made by an
# older checkout learns of new targets) and builds the TARGETs in parallel.
#   build_with_preset PRESET TARGET...
build_with_preset() {
    preset=$1
    shift
    (cd "$root" && cmake --preset "$preset" >/dev/null &&
        cmake --build --preset "$preset" -j "$(nproc)" --target "$@" >/dev/null)
}

# Sets `recorder` for a script that takes an optional path to one: PATH
# when given, else the default preset's, built first (after installing
# what the package set DEPS needs).
#   choose_recorder DEPS [PATH]
choose_recorder() {
    if [ $# -ge 2 ]; then
        recorder=$2
    else
        install_deps "$1"
        build_with_preset default shiprain-record
        recorder=$DEFAULT_BUILD/shiprain-record
    fi
}

# Builds TARGETs of an earlier COMMIT in a scratch worktree at DIR (removed
# by remove_old_worktree). Configured with plain options, not presets: an
# earlier commit may not have the presets this one has.
#   build_old_commit COMMIT DIR "OPTIONS" TARGET...
build_old_commit() {
    old_commit=$1 old_dir=$2 old_options=$3
    shift 3
    git -C "$root" worktree add --detach "$old_dir" "$old_commit" >/dev/null 2>&1
    # shellcheck disable=SC2086 # the options are meant to split into words
    cmake -S "$old_dir" -B "$old_dir/build" $old_options >/dev/null
    cmake --build "$old_dir/build" -j "$(nproc)" --target "$@" >/dev/null
}

remove_old_worktree() {
    git -C "$root" worktree remove --force "$1" 2>/dev/null || true
}

# The machine, for the head of a table of figures.
machine_text() {
    echo "$(grep -m 1 'model name' /proc/cpuinfo | sed 's/.*: //'), $(nproc) cores"
}

# The demo's mode-dialog window and the mode the dialog offers first, read
# from the one header that holds them.
display_mode() {
    sed -n "s/^constexpr int $1 = \([0-9]*\);$/\1/p" "$root/src/app/display_modes.h"
}
DIALOG_WIDTH=$(display_mode DIALOG_WINDOW_WIDTH)
DIALOG_HEIGHT=$(display_mode DIALOG_WINDOW_HEIGHT)
PRESET_WIDTH=$(display_mode PRESET_MODE_WIDTH)
PRESET_HEIGHT=$(display_mode PRESET_MODE_HEIGHT)

# Seconds the waits below give the server and the windows.
XVFB_START_SECONDS=15
WINDOW_SECONDS=20

# Starts an Xvfb with one screen of SCREEN (WxHxDEPTH) on a display number
# it picks itself, and waits until it is ready (it writes the number then).
# Sets DISPLAY (exported) and xvfb_pid; fails if it did not start.
#   start_xvfb SCREEN
start_xvfb() {
    xvfb_ready=$(mktemp)
    Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp -noreset 3>"$xvfb_ready" >/dev/null 2>&1 &
    xvfb_pid=$!
    xvfb_deadline=$(($(date +%s) + XVFB_START_SECONDS))
    while [ ! -s "$xvfb_ready" ] && [ "$(date +%s)" -lt "$xvfb_deadline" ] &&
        kill -0 "$xvfb_pid" 2>/dev/null; do
        sleep 0.05
    done
    DISPLAY=:$(head -n 1 "$xvfb_ready")
    export DISPLAY
    rm -f "$xvfb_ready"
    [ "$DISPLAY" != ":" ] || { echo "Xvfb did not start" >&2; return 1; }
}

# Ends the Xvfb start_xvfb started, if it runs.
stop_xvfb() {
    if [ -n "${xvfb_pid:-}" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
        xvfb_pid=
    fi
}

# Prints the id of a window named NAME (a regular expression) of WIDTH x
# HEIGHT once the server has one, asking it again as soon as it has
# answered; fails after WINDOW_SECONDS.
#   wait_for_window NAME WIDTH HEIGHT
wait_for_window() {
    window_deadline=$(($(date +%s) + WINDOW_SECONDS))
    while [ "$(date +%s)" -lt "$window_deadline" ]; do
        for window_id in $(xdotool search --name "$1" 2>/dev/null); do
            if xdotool getwindowgeometry --shell "$window_id" 2>/dev/null |
                grep -qx "WIDTH=$2" &&
                xdotool getwindowgeometry --shell "$window_id" 2>/dev/null |
                grep -qx "HEIGHT=$3"; then
                echo "$window_id"
                return 0
            fi
        done
        sleep 0.05
    done
    return 1
}

# The demo's mode dialog once it is on screen and drawn, ready for keys:
# the dialog empties the keyboard buffer as it opens, so a key sent before
# its text shows is lost. Prints the window's id; fails after
# WINDOW_SECONDS.
wait_for_mode_dialog() {
    dialog_id=$(wait_for_window '^shiprain$' "$DIALOG_WIDTH" "$DIALOG_HEIGHT") || return 1
    dialog_deadline=$(($(date +%s) + WINDOW_SECONDS))
    # The dialog's text and frame are white; the window starts black.
    while [ "$(date +%s)" -lt "$dialog_deadline" ]; do
        brightest=$(import -window "$dialog_id" -depth 8 png:- 2>/dev/null |
            convert - -format '%[fx:int(255 * maxima.g)]' info: 2>/dev/null || echo 0)
        if [ "${brightest:-0}" -ge 200 ]; then
            echo "$dialog_id"
            return 0
        fi
        sleep 0.05
    done
    return 1
}

# Gives WINDOW the focus (there may be no window manager to do it) once the
# server says it can take it, then sends it the xdotool key arguments.
#   send_keys WINDOW KEY...
send_keys() {
    keys_window=$1
    shift
    timeout 5 xdotool windowfocus --sync "$keys_window" >/dev/null 2>&1 || true
    xdotool key "$@"
}
