#!/bin/sh
# The committed icons are what scripts/make_icon.sh renders from the
# drawings now, and each PNG is of the size its name says:
#   tests/package/check_icons.sh
# A drawing changed without running the script, or a size missing, fails.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
fresh=$(mktemp -d)
trap 'rm -rf "$fresh"' EXIT
"$root/scripts/make_icon.sh" "$fresh" >/dev/null

status=0
for png in "$fresh"/shiprain-*.png; do
    name=$(basename "$png")
    committed=$root/tools/package/icon/$name
    size=${name#shiprain-}
    size=${size%.png}
    if [ ! -f "$committed" ]; then
        echo "$name: not committed" >&2
        status=1
        continue
    fi
    dimensions=$(identify -format '%wx%h' "$committed")
    if [ "$dimensions" != "${size}x${size}" ]; then
        echo "$name: $dimensions pixels" >&2
        status=1
    fi
    # Pixels, not bytes: another PNG encoder may pack the same picture
    # differently.
    differing=$(compare -metric AE "$committed" "$png" null: 2>&1 || true)
    if [ "$differing" != "0" ]; then
        echo "$name: $differing pixels differ from a fresh rendering" >&2
        status=1
    fi
done
if ! cmp -s "$fresh/shiprain_icon.xpm" "$root/src/app/shiprain_icon.xpm"; then
    echo "src/app/shiprain_icon.xpm differs from a fresh rendering" >&2
    status=1
fi
if ! cmp -s "$fresh/shiprain_icon_argb.inc" "$root/src/util/shiprain_icon_argb.inc"; then
    echo "src/util/shiprain_icon_argb.inc differs from a fresh rendering" >&2
    status=1
fi
[ "$status" -eq 0 ] || echo "run scripts/make_icon.sh and commit what it writes" >&2
exit "$status"
