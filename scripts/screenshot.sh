#!/bin/sh
# Writes the README's pictures with shiprain-record, from the frames the
# program composes, with no display: docs/screenshot.png (the moment two
# seconds in) and docs/shiprain.webp (the first two seconds at 25 frames a
# second, lossless: half a megabyte, where lossy WebP blurs the glyphs into
# twice as many bytes). The same build gives the same bytes.
#   scripts/screenshot.sh [path/to/shiprain-record]
# Without a path it builds the recorder with the default preset and uses
# build/shiprain-record. Look options for both pictures may follow in
# SHIPRAIN_LOOK, e.g. SHIPRAIN_LOOK="--background 48".
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/common.sh"
choose_recorder demo "$@"
[ -x "$recorder" ] || { echo "no recorder at $recorder" >&2; exit 1; }
look=${SHIPRAIN_LOOK:-}

mkdir -p "$root/docs"
# shellcheck disable=SC2086 # the look is meant to split into options
"$recorder" $look --size 640x480 --at 2 -o "$root/docs/screenshot.png"
# shellcheck disable=SC2086
"$recorder" $look --size 640x480 --rate 25 --seconds 2 -o "$root/docs/shiprain.webp"
