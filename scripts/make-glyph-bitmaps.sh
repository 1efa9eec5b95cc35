#!/bin/sh
# Makes src/rain/glyph_bitmaps.inc, the 8 x 8 bitmaps of the glyph sets'
# characters that the library's font lacks, from the Misaki Gothic font
# (Debian package fonts-misaki; its licence is in src/rain/MISAKI-LICENSE).
# The table is kept in the repository, so building needs neither the font
# nor FreeType; run this again only to change which characters it holds.
#   scripts/make-glyph-bitmaps.sh [FONT.ttf]
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
font=${1:-/usr/share/fonts/truetype/misaki/misaki_gothic.ttf}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck disable=SC2046 # pkg-config's flags are meant to split
g++ -O1 -Wall -Wextra $(pkg-config --cflags freetype2) \
    "$root/scripts/glyph_bitmaps/make_glyph_bitmaps.cpp" $(pkg-config --libs freetype2) \
    -o "$work/make_glyph_bitmaps"

# Hiragana and katakana, the full-width digits and Latin letters, Greek and
# Cyrillic: the full-width forms, which Misaki draws on the whole 8 x 8 grid.
# Sorted by code point (all four hexadecimal digits wide), as the program
# looks them up by bisection.
{
    echo "// Made by scripts/make-glyph-bitmaps.sh from $(basename "$font") (fonts-misaki);"
    echo "// do not edit. Code point, then eight rows, bit 7 the leftmost pixel."
    "$work/make_glyph_bitmaps" "$font" 3041-3096 30A1-30FA 30FC FF10-FF19 FF21-FF3A FF41-FF5A \
        0391-03A9 03B1-03C9 0410-044F | LC_ALL=C sort
} >"$root/src/rain/glyph_bitmaps.inc"
