#!/bin/sh
# Makes the desktop icon from the README's picture of the real demo: its
# middle 128 x 128 pixels, so the glyphs keep their own size and shade.
# scripts/screenshot.sh runs it after taking the picture.
#   scripts/make_icon.sh [picture.png] [icon.png]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
picture=${1:-$root/docs/screenshot.png}
icon=${2:-$root/tools/package/shiprain.png}
size=128
# No time stamps or other metadata: the same picture gives the same bytes.
convert "$picture" -gravity center -crop "${size}x${size}+0+0" +repage -strip \
    -define png:exclude-chunks=date,time "$icon"
echo "wrote $icon"
