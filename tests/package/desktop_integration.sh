#!/bin/sh
# The desktop entries, the icons and the file types as a desktop meets them:
#   tests/package/desktop_integration.sh BUILD_DIR [PACKAGE_ROOT]
# Two installs: `cmake --install --prefix ~/.local` into a home of its own,
# and (as root, given the folder tests/package/build_package.sh fills) the
# Debian package, its tree laid over /usr in a private mount namespace, with
# the databases its triggers build. Neither install's bin/ is on the PATH, as
# ~/.local/bin often is not in a desktop session. Each is asked as a GNOME
# session (XDG_CURRENT_DESKTOP=GNOME: xdg-mime and xdg-open go through GLib)
# and as a session naming no desktop (xdg-mime types a file by its name
# through File::MimeInfo): which type a model file of each common format
# is, which application opens it (the viewer, shiprain-view, for every
# type; GLib lists it), and xdg-open opens one in the installed viewer. The
# ~/.local install is then removed as the README says and must leave no
# type or entry behind.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/scripts/common.sh"
build=$1
package_root=${2:-}

# ---- the checks, run for each install ----------------------------------------

# A small model of each format, in its own words (the type comes from the
# name where the database has a glob for it, and from the content where
# two types share a name).
make_models() {
    models=$1
    mkdir -p "$models"
    printf 'v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n' >"$models/model.obj"
    printf 'solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\nendsolid t\n' \
        >"$models/model.stl"
    printf 'ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n' \
        >"$models/model.ply"
    printf 'OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n' >"$models/model.off"
    printf 'glTF\002\000\000\000\014\000\000\000' >"$models/model.glb"
    printf '<?xml version="1.0" encoding="utf-8"?>\n<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">\n</COLLADA>\n' \
        >"$models/model.dae"
}

# check_install NAME SHARE BIN: the entries in SHARE/applications, their
# programs in BIN; the environment sees that install alone.
check_install() {
    name=$1 share=$2 bin=$3
    echo "== $name: desktop-file-validate"
    desktop-file-validate "$share/applications/shiprain.desktop"
    desktop-file-validate "$share/applications/shiprain-view.desktop"
    viewer_exec=$(sed -n 's/^Exec=//p' "$share/applications/shiprain-view.desktop")
    [ "$viewer_exec" = "$bin/shiprain-view %f" ] && [ -x "$bin/shiprain-view" ] ||
        { echo "$name: the viewer's entry runs '$viewer_exec', not $bin/shiprain-view" >&2; exit 1; }
    demo_exec=$(sed -n 's/^Exec=//p' "$share/applications/shiprain.desktop")
    [ "$demo_exec" = "$bin/shiprain %f" ] ||
        { echo "$name: the demo's entry runs '$demo_exec', not $bin/shiprain" >&2; exit 1; }
    ! grep -q '^MimeType=' "$share/applications/shiprain.desktop" ||
        { echo "$name: the demo's entry still claims file types" >&2; exit 1; }
    # The package's bin/ is /usr/bin.
    case "$name:$PATH:" in
    local:*":$bin:"*) echo "$name: $bin is on the PATH" >&2; exit 1 ;;
    esac

    echo "== $name: icons"
    for size in 16 24 32 48 64 128 256; do
        [ -f "$share/icons/hicolor/${size}x$size/apps/shiprain.png" ] ||
            { echo "$name: no ${size}x$size icon installed" >&2; exit 1; }
    done
    [ -f "$share/icons/hicolor/scalable/apps/shiprain.svg" ] ||
        { echo "$name: no scalable icon installed" >&2; exit 1; }

    entry_types=$(sed -n 's/^MimeType=//p' "$share/applications/shiprain-view.desktop")
    for desktop in GNOME none; do
        if [ "$desktop" = GNOME ]; then
            export XDG_CURRENT_DESKTOP=GNOME
        else
            unset XDG_CURRENT_DESKTOP
        fi
        echo "== $name, desktop $desktop: file types and the application each is offered to"
        status=0
        for model in obj stl ply off glb dae; do
            # A reader that goes by the name alone reads the system's
            # globs before a home's: an OBJ under ~/.local stays a Tgif
            # drawing there (the README says what to do).
            [ "$name/$desktop/$model" != "local/none/obj" ] || continue
            type=$(xdg-mime query filetype "$models/model.$model")
            case ";$entry_types" in
            *";$type;"*) ;;
            *) echo "model.$model is $type, which the desktop entry does not list" >&2; status=1 ;;
            esac
            default=$(xdg-mime query default "$type")
            echo "model.$model: $type; xdg-mime: $default"
            [ "$default" = shiprain-view.desktop ] ||
                { echo "xdg-mime offers '$default' for model.$model" >&2; status=1; }
            if [ "$desktop" = GNOME ]; then
                registered=$(gio mime "$type" | sed -n '/^Registered applications:/,/^Recommended/p')
                case "$registered" in
                *shiprain-view.desktop*) ;;
                *) echo "gio registers no shiprain-view for model.$model" >&2; status=1 ;;
                esac
                case "$registered" in
                *" shiprain.desktop"*) echo "gio offers the demo for model.$model" >&2; status=1 ;;
                esac
            fi
        done
        [ "$status" -eq 0 ] || exit "$status"
        if [ "$name/$desktop" = local/none ]; then
            open_in_viewer model.ply
        else
            open_in_viewer model.obj
        fi
    done
    unset XDG_CURRENT_DESKTOP
}

# What a file manager's double click runs: xdg-open, in a session of its
# own, opens the model in the installed viewer, whose window is titled with
# the model's name; q ends it.
open_in_viewer() {
    file=$1
    echo "== xdg-open $file"
    xdg-open "$models/$file" >"$work/xdg-open.log" 2>&1 &
    opener=$!
    title="^$(echo "$file" | sed 's/\./\\./g') - shiprain-view\$"
    if ! window=$(wait_for_window "$title" 1280 720); then
        echo "xdg-open opened no viewer window for $file:" >&2
        cat "$work/xdg-open.log" >&2
        exit 1
    fi
    send_keys "$window" q
    gone_deadline=$(($(date +%s) + WINDOW_SECONDS))
    while xdotool search --name "$title" >/dev/null 2>&1; do
        [ "$(date +%s)" -lt "$gone_deadline" ] || { echo "the viewer did not end on q" >&2; exit 1; }
        sleep 0.05
    done
    # Without a desktop xdg-open runs the program itself and waits for it.
    opened=0
    wait "$opener" || opened=$?
    opener=
    [ "$opened" -eq 0 ] || { echo "xdg-open: status $opened" >&2; cat "$work/xdg-open.log" >&2; exit 1; }
    echo "the viewer opened $file and ended on q"
}

# A home, config and cache of the test's own; the system's MIME database
# and nothing else of the system's data (given as the first argument's
# share), so no other application may answer for these types.
fresh_session() {
    session=$1
    mkdir -p "$session/home" "$session/system"
    ln -sfn /usr/share/mime "$session/system/mime"
    export HOME="$session/home"
    unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_CONFIG_DIRS XDG_CURRENT_DESKTOP
}

# ---- inside the package's namespace -------------------------------------------

if [ "$build" = --inside-package-namespace ]; then
    # $2: the package's usr tree, laid over /usr; $3: the work folder.
    work=$3
    opener=
    models=$work/models
    mount -t overlay overlay -o "lowerdir=/usr,upperdir=$2,workdir=$work/overlay-work" /usr
    fresh_session "$work/package-session"
    export XDG_DATA_DIRS=/usr/share
    # What the package's triggers run (shared-mime-info, desktop-file-utils).
    update-mime-database /usr/share/mime
    update-desktop-database /usr/share/applications
    check_install package /usr/share /usr/bin
    exit 0
fi

# ---- the two installs ---------------------------------------------------------

work=$(mktemp -d)
opener=
cleanup() {
    [ -z "$opener" ] || kill "$opener" 2>/dev/null || true
    stop_xvfb
    rm -rf "$work"
}
trap cleanup EXIT INT TERM
models=$work/models
make_models "$models"
start_xvfb 1280x720x24

# ~/.local: the install itself brings the home's databases up to date.
fresh_session "$work/local-session"
export XDG_DATA_DIRS="$work/local-session/system"
local_prefix=$HOME/.local
cmake --install "$build" --prefix "$local_prefix" >"$work/install.log"
grep -q 'Updating the MIME database' "$work/install.log" ||
    { echo "the install did not update the MIME database" >&2; cat "$work/install.log" >&2; exit 1; }
check_install local "$local_prefix/share" "$local_prefix/bin"

# Removed as the README says: the files the install wrote, then the caches
# that still name them.
echo "== local: uninstall"
xargs -d '\n' rm -f <"$build/install_manifest.txt"
update-desktop-database "$local_prefix/share/applications"
update-mime-database "$local_prefix/share/mime"
left=$(find "$local_prefix" -type f ! -path "$local_prefix/share/mime/*" \
    ! -name mimeinfo.cache | sort)
[ -z "$left" ] || { echo "left after the uninstall:" >&2; echo "$left" >&2; exit 1; }
for type in model/x-ply model/x-off; do
    default=$(xdg-mime query default "$type")
    [ -z "$default" ] || { echo "after the uninstall $type still opens with $default" >&2; exit 1; }
done
type=$(XDG_CURRENT_DESKTOP=GNOME xdg-mime query filetype "$models/model.off")
[ "$type" != model/x-off ] || { echo "after the uninstall the MIME cache still knows OFF" >&2; exit 1; }
echo "nothing of the install is left"

if [ -z "$package_root" ]; then
    echo "== package: skipped (no package folder given)"
    exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
    echo "== package: skipped (laying the package over /usr needs root)"
    exit 0
fi
mkdir -p "$work/package-usr" "$work/overlay-work"
cp -a "$package_root/root/usr/." "$work/package-usr/"
unshare -m sh "$0" --inside-package-namespace "$work/package-usr" "$work"
