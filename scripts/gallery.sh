#!/bin/sh
# Writes the README's gallery, docs/gallery.png, with shiprain-record and
# no display: one moment of the bundled ship in six looks (a colour theme
# and a glyph set each), labelled, two rows of three. The same build gives
# the same bytes.
#   scripts/gallery.sh [path/to/shiprain-record]
# Without a path it builds the recorder with the default preset.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/common.sh"
choose_recorder test "$@"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

# THEME GLYPHS, one look a line; the moment shows the ship from its side.
n=0
while read -r color glyphs; do
    n=$((n + 1))
    "$recorder" -q --size 480x360 --at 5.5 --zoom 1.3 --color "$color" --glyphs "$glyphs" \
        -o "$work/$n.png"
    # Each picture keeps its label for montage.
    convert "$work/$n.png" -set label "--color $color --glyphs $glyphs" "$work/$n.miff"
done <<LOOKS
green katakana
amber ascii
blue digits
red binary
white katakana-mirrored
pink text:SHIPRAIN
LOOKS
mkdir -p "$root/docs"
montage "$work"/[1-6].miff -tile 3x2 -geometry +4+4 -background '#181818' -fill '#d0d0d0' \
    -pointsize 14 "$root/docs/gallery.png"
