#!/bin/sh
# Loads the saver's settings file into xscreensaver's own settings program,
# the reader of the hacks' format:
#   tests/package/check_saver_settings.sh SETTINGS_XML SAVER
# In an Xvfb of its own, with a home whose ~/.xscreensaver lists only the
# saver, xscreensaver-settings --debug reads the file from its config folder
# (ours is bind-mounted over the system's in a private mount namespace, so
# nothing is installed) and reports every tag, value or range it does not
# accept as a WARNING. Fails on any warning, or if the file was not read.
# Needs root for the mount namespace (then runs the program as nobody, as
# it refuses root); exits 77 (skipped) otherwise.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/scripts/common.sh"
settings=$1
saver=$2
if [ "$(id -u)" -ne 0 ] || ! command -v xscreensaver-settings >/dev/null; then
    echo "skipped: needs root and xscreensaver-settings"
    exit 77
fi

work=$(mktemp -d)
cleanup() {
    stop_xvfb
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

mkdir -p "$work/config" "$work/home" "$work/bin"
cp /usr/share/xscreensaver/config/*.xml "$work/config/"
cp "$settings" "$work/config/shiprain-saver.xml"
cp "$saver" "$work/bin/shiprain-saver"
printf 'mode:\t\tone\nselected:\t0\nprograms:\t\t\\\n\t\tshiprain-saver --root\t\\n\\\n\n' \
    >"$work/home/.xscreensaver"
chown -R nobody:nogroup "$work/home"
chmod -R a+rX "$work"

start_xvfb 1024x768x24

# The preview starts the saver by name; without the bundled ship beside it
# it ends at once, which does not matter here.
HOME="$work/home" PATH="$work/bin:/usr/bin:/bin" \
    unshare -m sh -c 'mount --bind "$1" /usr/share/xscreensaver/config &&
        exec setpriv --reuid=nobody --regid=nogroup --clear-groups -- \
            timeout 8 xscreensaver-settings --debug' sh "$work/config" \
    >"$work/log" 2>&1 || true

grep -E 'reading .*shiprain-saver\.xml|WARNING' "$work/log" || true
if ! grep -q 'reading .*shiprain-saver\.xml' "$work/log"; then
    echo "xscreensaver-settings did not read the settings file" >&2
    cat "$work/log" >&2
    exit 1
fi
if grep -q 'WARNING.*shiprain-saver\.xml' "$work/log"; then
    echo "xscreensaver-settings does not accept the settings file" >&2
    exit 1
fi
echo "== settings file read without a warning"
