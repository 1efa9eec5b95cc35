#!/bin/sh
# Installing does not depend on the converter: this tree configured with
# the "no-converter" preset (SHIPRAIN_CONVERTER=OFF) in a scratch folder,
# built and installed into a fresh prefix, must install the demo, its
# launcher, the bundled ship, the saver and the viewer, and nothing of the
# converter;
# the installed launcher must find the installed demo.
#   tests/package/install_without_converter.sh SOURCE_DIR
set -eu
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

(cd "$source_dir" && cmake --preset no-converter -B "$work/build" >"$work/configure.log" 2>&1) ||
    { cat "$work/configure.log" >&2; exit 1; }
cmake --build "$work/build" -j "$(nproc)" >"$work/build.log" 2>&1 ||
    { tail -n 30 "$work/build.log" >&2; exit 1; }
cmake --install "$work/build" --prefix "$prefix" >/dev/null

echo "== installed"
(cd "$prefix" && find . ! -type d | sed 's#^\./##' | sort) | tee "$work/installed"
missing=0
for wanted in bin/shiprain libexec/shiprain/shiprain share/shiprain/shipB.asc \
    share/man/man6/shiprain.6.gz share/applications/shiprain.desktop \
    bin/shiprain-saver libexec/xscreensaver/shiprain-saver bin/shiprain-view \
    share/applications/shiprain-view.desktop \
    bin/shiprain-term share/man/man6/shiprain-term.6.gz; do
    grep -qx "$wanted" "$work/installed" || { echo "not installed: $wanted" >&2; missing=1; }
done
if grep -q "shiprain-model" "$work/installed"; then
    echo "the converter was installed though it was not built" >&2
    missing=1
fi
[ "$missing" -eq 0 ] || exit 1

# Without a display the demo says so in one line: proof that the launcher
# found and started the installed demo on the installed ship's folder.
echo "== the installed launcher, no display"
status=0
(cd "$work" && env -u DISPLAY "$prefix/bin/shiprain") 2>"$work/stderr" || status=$?
cat "$work/stderr"
expected="shiprain: cannot start the Allegro library: no display (DISPLAY is not set)"
[ "$status" -eq 1 ] && [ "$(cat "$work/stderr")" = "$expected" ] ||
    { echo "expected status 1 and: $expected (status $status)" >&2; exit 1; }
echo "installed without the converter"
