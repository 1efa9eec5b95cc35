#!/bin/sh
# Renders the shiprain icon from its drawings, tools/package/icon/shiprain.svg
# and its 16-pixel cut shiprain-16.svg (SVG written by hand as text):
#   - shiprain-<size>.png for each size of the hicolor theme the package
#     installs, beside the drawings;
#   - src/app/shiprain_icon.xpm, the 48-pixel picture the demo gives its
#     window (the X11 port of the library takes an icon as XPM data);
#   - src/util/shiprain_icon_argb.inc, the icon at the sizes a taskbar or
#     dock picks from, as C++ data for the windows' _NET_WM_ICON property:
#     for each size its width, its height and its pixels row by row as
#     0xAARRGGBB (not premultiplied).
#   scripts/make_icon.sh [FOLDER]
# With FOLDER, everything goes there instead, for comparing with the
# committed files. Needs rsvg-convert (librsvg2-bin) and ImageMagick.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
drawings=$root/tools/package/icon
png_dir=${1:-$drawings}
xpm=${1:-$root/src/app}/shiprain_icon.xpm
argb=${1:-$root/src/util}/shiprain_icon_argb.inc
sizes="16 24 32 48 64 128 256"
small_cut_size=16
window_icon_size=48
# Enough colours for the ship's edges and the rain's fade; one character a
# pixel keeps the XPM readable.
window_icon_colours=64
net_icon_sizes="16 24 32 48 64"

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

{
    echo "// The shiprain icon for the windows' _NET_WM_ICON, written by"
    echo "// scripts/make_icon.sh from tools/package/icon/shiprain-{$(echo $net_icon_sizes | tr ' ' ,)}.png:"
    echo "// for each size its width, its height and its pixels as 0xAARRGGBB."
    for size in $net_icon_sizes; do
        echo "$size, $size,"
        convert "$png_dir/shiprain-$size.png" -depth 8 rgba:- | od -An -tu1 -v |
            awk '{ for (i = 1; i <= NF; ++i) byte[n++] = $i }
                 END { for (p = 0; p < n; p += 4) {
                           printf "0x%02x%02x%02x%02x,", byte[p + 3], byte[p], byte[p + 1], byte[p + 2]
                           printf (p / 4) % 8 == 7 ? "\n" : " "
                       } }'
    done
} >"$argb.new"
mv "$argb.new" "$argb"
echo "wrote $png_dir/shiprain-{$(echo $sizes | tr ' ' ,)}.png, $xpm and $argb"
