#!/bin/sh
# Installs the Debian packages the given purpose needs, if any are missing.
#   scripts/install-deps.sh demo     compiler, CMake, Allegro 4 and the Xlib headers
#   scripts/install-deps.sh package  that, plus what the front ends (the picture
#                                    libraries: PNG, GIF, WebP; ncurses), the
#                                    model converter and the Debian package need
#   scripts/install-deps.sh test     all of that, plus the test tools
set -eu

DEMO_PACKAGES="g++ make cmake pkg-config liballegro4-dev libx11-dev libxext-dev"
# The pictures the viewer saves and the recorder writes, and its videos.
PICTURE_PACKAGES="libpng-dev libgif-dev libwebp-dev libavformat-dev libavcodec-dev"
# dpkg-dev brings dpkg-shlibdeps, which works out the package's dependencies.
CONVERTER_PACKAGES="libassimp-dev libmeshoptimizer-dev dpkg-dev"
# ncurses with wide characters for shiprain-term; ncurses-term has the
# terminfo entries with 24-bit colour (xterm-direct, tmux-direct...).
TERMINAL_PACKAGES="libncurses-dev ncurses-term"
TEST_PACKAGES="$DEMO_PACKAGES $PICTURE_PACKAGES fonts-misaki libfreetype-dev libgtest-dev libbenchmark-dev clang libclang-rt-14-dev
  clang-format xvfb xdotool libxtst-dev imagemagick locales openbox wmctrl x11-utils
  strace zlib1g-dev xscreensaver xscreensaver-gl xscreensaver-data-extra
  $CONVERTER_PACKAGES lintian librsvg2-bin desktop-file-utils shared-mime-info xdg-utils
  libglib2.0-bin libfile-mimeinfo-perl appstream man-db bash-completion ffmpeg $TERMINAL_PACKAGES tmux cmatrix procps openssh-server"

case "${1:-}" in
demo) wanted=$DEMO_PACKAGES ;;
package) wanted="$DEMO_PACKAGES $PICTURE_PACKAGES $CONVERTER_PACKAGES $TERMINAL_PACKAGES" ;;
test) wanted=$TEST_PACKAGES ;;
*)
    echo "usage: $0 demo|package|test" >&2
    exit 2
    ;;
esac

missing=""
for package in $wanted; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $package"
    fi
done
[ -z "$missing" ] && exit 0

echo "Installing:$missing"
if [ "$(id -u)" -eq 0 ]; then
    sudo=""
else
    sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
# shellcheck disable=SC2086 # the list is meant to split into words
$sudo apt-get install -y -q --no-install-recommends $missing
