#!/bin/sh
# The desktop entry, the icons and the file types as a desktop meets them
# after `cmake --install`:
#   tests/package/desktop_integration.sh BUILD_DIR
# Installs into a fresh prefix, runs desktop-file-validate on the entries,
# builds the prefix's MIME and desktop databases as a package's triggers do,
# then asks GLib (gio) and xdg-mime, seeing only that prefix and the
# system's MIME database, which type a model file of each common format is
# and which application opens it: the viewer, shiprain-view, whose entry
# starts the installed program (what `xdg-open model.obj` runs). The demo
# keeps an entry of its own, for no file type.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/scripts/common.sh"
build=$1
work=$(mktemp -d)
opener=
cleanup() {
    [ -z "$opener" ] || kill "$opener" 2>/dev/null || true
    stop_xvfb
    rm -rf "$work"
}
trap cleanup EXIT INT TERM
prefix=$work/prefix
share=$prefix/share

cmake --install "$build" --prefix "$prefix" >/dev/null

echo "== desktop-file-validate"
desktop-file-validate "$share/applications/shiprain.desktop"
desktop-file-validate "$share/applications/shiprain-view.desktop"
viewer_exec=$(sed -n 's/^Exec=//p' "$share/applications/shiprain-view.desktop")
[ "$viewer_exec" = "shiprain-view %f" ] && [ -x "$prefix/bin/shiprain-view" ] ||
    { echo "the viewer's entry runs '$viewer_exec', not the installed shiprain-view" >&2; exit 1; }
! grep -q '^MimeType=' "$share/applications/shiprain.desktop" ||
    { echo "the demo's entry still claims file types" >&2; exit 1; }

echo "== icons"
for size in 16 24 32 48 64 128 256; do
    [ -f "$share/icons/hicolor/${size}x$size/apps/shiprain.png" ] ||
        { echo "no ${size}x$size icon installed" >&2; exit 1; }
done
[ -f "$share/icons/hicolor/scalable/apps/shiprain.svg" ] ||
    { echo "no scalable icon installed" >&2; exit 1; }

# The system's MIME database, and nothing else of the system's data: no
# other application may answer for these types.
mkdir -p "$work/system" "$work/home" "$work/config" "$work/cache"
ln -s /usr/share/mime "$work/system/mime"
export XDG_DATA_DIRS="$share:$work/system"
export XDG_DATA_HOME="$work/home/.local/share"
export XDG_CONFIG_HOME="$work/config"
export XDG_CACHE_HOME="$work/cache"
export HOME="$work/home"
# GLib hides an entry whose program is not on the PATH.
export PATH="$prefix/bin:$PATH"
unset XDG_CURRENT_DESKTOP XDG_CONFIG_DIRS
update-mime-database "$share/mime"
update-desktop-database "$share/applications"

# A small model of each format, in its own words (the type comes from the
# name where the database has a glob for it, and from the content where
# two types share a name).
models=$work/models
mkdir -p "$models"
printf 'v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n' >"$models/model.obj"
printf 'solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\nendsolid t\n' \
    >"$models/model.stl"
printf 'ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n' \
    >"$models/model.ply"
printf 'glTF\002\000\000\000\014\000\000\000' >"$models/model.glb"
printf '<?xml version="1.0" encoding="utf-8"?>\n<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">\n</COLLADA>\n' \
    >"$models/model.dae"

echo "== file types and the application each is offered to"
entry_types=$(sed -n 's/^MimeType=//p' "$share/applications/shiprain-view.desktop")
status=0
for model in obj stl ply glb dae; do
    file=$models/model.$model
    type=$(gio info --attributes=standard::content-type "$file" |
        sed -n 's/^ *standard::content-type: //p')
    case ";$entry_types" in
    *";$type;"*) ;;
    *) echo "model.$model is $type, which the desktop entry does not list" >&2; status=1 ;;
    esac
    default=$(xdg-mime query default "$type")
    registered=$(gio mime "$type" | sed -n '/^Registered applications:/,/^Recommended/p')
    echo "model.$model: $type; xdg-mime: $default; gio:" $registered
    [ "$default" = shiprain-view.desktop ] ||
        { echo "xdg-mime offers '$default' for model.$model" >&2; status=1; }
    case "$registered" in
    *shiprain-view.desktop*) ;;
    *) echo "gio registers no shiprain-view for model.$model" >&2; status=1 ;;
    esac
    case "$registered" in
    *" shiprain.desktop"*) echo "gio offers the demo for model.$model" >&2; status=1 ;;
    esac
done
[ "$status" -eq 0 ] || exit "$status"

# What a file manager's double click runs: xdg-open, in a session of its
# own, opens the OBJ in the installed viewer, whose window is titled with
# the model's name; q ends it. xdg-open hands a file to the desktop's own
# opener (gio on GNOME, which goes by the MIME database above); a session
# that names no desktop types files with file(1), which calls an OBJ
# text/plain, so the session here is a GNOME one.
echo "== xdg-open model.obj"
start_xvfb 1280x720x24
XDG_CURRENT_DESKTOP=GNOME xdg-open "$models/model.obj" >"$work/xdg-open.log" 2>&1 &
opener=$!
title='^model\.obj - shiprain-view$'
if ! window=$(wait_for_window "$title" 1280 720); then
    echo "xdg-open opened no viewer window for model.obj:" >&2
    cat "$work/xdg-open.log" >&2
    exit 1
fi
opened=0
wait "$opener" || opened=$?
opener=
[ "$opened" -eq 0 ] || { echo "xdg-open: status $opened" >&2; cat "$work/xdg-open.log" >&2; exit 1; }
send_keys "$window" q
gone_deadline=$(($(date +%s) + WINDOW_SECONDS))
while xdotool search --name "$title" >/dev/null 2>&1; do
    [ "$(date +%s)" -lt "$gone_deadline" ] || { echo "the viewer did not end on q" >&2; exit 1; }
    sleep 0.05
done
echo "the viewer opened model.obj and ended on q"
