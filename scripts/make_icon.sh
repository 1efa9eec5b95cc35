#!/bin/sh
# Renders the shiprain icon from its drawings, tools/package/icon/shiprain.svg
# and its 16-pixel cut shiprain-16.svg (SVG written by hand as text):
#   - shiprain-<size>.png for each size of the hicolor theme the package
#     installs, beside the drawings;
#   - src/app/shiprain_icon.xpm, the 48-pixel picture the demo gives its
#     window (the X11 port of the library takes an icon as XPM data).
#   scripts/make_icon.sh [FOLDER]
# With FOLDER, everything goes there instead, for comparing with the
# committed files. Needs rsvg-convert (librsvg2-bin) and ImageMagick.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
drawings=$root/tools/package/icon
png_dir=${1:-$drawings}
xpm=${1:-$root/src/app}/shiprain_icon.xpm
sizes="16 24 32 48 64 128 256"
small_cut_size=16
window_icon_size=48
# Enough colours for the ship's edges and the rain's fade; one character a
# pixel keeps the XPM readable.
window_icon_colours=64

for size in $sizes; do
    drawing=$drawings/shiprain.svg
    [ "$size" -gt "$small_cut_size" ] || drawing=$drawings/shiprain-16.svg
    rsvg-convert --width "$size" --height "$size" "$drawing" -o "$png_dir/shiprain-$size.png"
done

# The library's XPM reader keeps a pixel or drops it; ImageMagick decides
# which for the soft corners. The array is const in C++: the library only
# reads it.
convert "$png_dir/shiprain-$window_icon_size.png" +dither -colors "$window_icon_colours" xpm:- |
    sed 's/^static const char \*_\[\] = {$/static const char* const shiprain_icon_xpm[] = {/' \
        >"$xpm.new"
grep -q '^static const char\* const shiprain_icon_xpm\[\] = {$' "$xpm.new" ||
    { echo "make_icon.sh: ImageMagick wrote an XPM of another form" >&2; exit 1; }
mv "$xpm.new" "$xpm"
echo "wrote $png_dir/shiprain-{$(echo $sizes | tr ' ' ,)}.png and $xpm"
