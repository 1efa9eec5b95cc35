#!/bin/sh
# Builds the Debian package from a built build folder, checks it and
# unpacks it for the launcher tests:
#   tests/package/build_package.sh BUILD_DIR ROOT
# ROOT (made afresh) ends up holding the package under cpack/ and the
# unpacked tree under root/. Checked: the exact file list and the modes of
# the programs (dpkg-deb -c), the dependencies dpkg-shlibdeps found in the
# binaries, that lintian, pedantic tags included, reports no error,
# warning or pedantic tag (its informational tags are shown), and that
# appstreamcli finds the AppStream metadata valid.
set -eu
build=$1
root=$2

rm -rf "$root"
mkdir -p "$root"
if ! (cd "$build" && cpack -G DEB -B "$root/cpack") >"$root/cpack.log" 2>&1; then
    cat "$root/cpack.log" >&2
    exit 1
fi
deb=$(echo "$root"/cpack/shiprain_*.deb)
[ -f "$deb" ] || { echo "cpack made no package" >&2; exit 1; }

echo "== files in $(basename "$deb")"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub("^\\./", "/", $6); print $1, $6 }' | sort -k 2 \
    >"$root/files"
cat "$root/files"
cat >"$root/expected" <<'LIST'
-rwxr-xr-x /usr/bin/shiprain
-rwxr-xr-x /usr/bin/shiprain-model
-rwxr-xr-x /usr/bin/shiprain-record
lrwxrwxrwx /usr/bin/shiprain-saver
-rwxr-xr-x /usr/bin/shiprain-term
-rwxr-xr-x /usr/bin/shiprain-view
-rwxr-xr-x /usr/libexec/shiprain/shiprain
-rwxr-xr-x /usr/libexec/xscreensaver/shiprain-saver
-rw-r--r-- /usr/share/applications/shiprain-view.desktop
-rw-r--r-- /usr/share/applications/shiprain.desktop
-rw-r--r-- /usr/share/bash-completion/completions/shiprain
-rw-r--r-- /usr/share/bash-completion/completions/shiprain-model
-rw-r--r-- /usr/share/bash-completion/completions/shiprain-record
-rw-r--r-- /usr/share/bash-completion/completions/shiprain-saver
-rw-r--r-- /usr/share/bash-completion/completions/shiprain-term
-rw-r--r-- /usr/share/bash-completion/completions/shiprain-view
-rw-r--r-- /usr/share/doc/shiprain/changelog.gz
-rw-r--r-- /usr/share/doc/shiprain/copyright
-rw-r--r-- /usr/share/icons/hicolor/128x128/apps/shiprain.png
-rw-r--r-- /usr/share/icons/hicolor/16x16/apps/shiprain.png
-rw-r--r-- /usr/share/icons/hicolor/24x24/apps/shiprain.png
-rw-r--r-- /usr/share/icons/hicolor/256x256/apps/shiprain.png
-rw-r--r-- /usr/share/icons/hicolor/32x32/apps/shiprain.png
-rw-r--r-- /usr/share/icons/hicolor/48x48/apps/shiprain.png
-rw-r--r-- /usr/share/icons/hicolor/64x64/apps/shiprain.png
-rw-r--r-- /usr/share/icons/hicolor/scalable/apps/shiprain.svg
-rw-r--r-- /usr/share/man/man1/shiprain-model.1.gz
-rw-r--r-- /usr/share/man/man1/shiprain-record.1.gz
-rw-r--r-- /usr/share/man/man1/shiprain-view.1.gz
-rw-r--r-- /usr/share/man/man6/shiprain-saver.6.gz
-rw-r--r-- /usr/share/man/man6/shiprain-term.6.gz
-rw-r--r-- /usr/share/man/man6/shiprain.6.gz
-rw-r--r-- /usr/share/metainfo/io.github.shiprain.shiprain.metainfo.xml
-rw-r--r-- /usr/share/mime/packages/shiprain.xml
-rw-r--r-- /usr/share/shiprain/shipB.asc
-rw-r--r-- /usr/share/xscreensaver/config/shiprain-saver.xml
LIST
diff -u "$root/expected" "$root/files" || { echo "unexpected file list" >&2; exit 1; }

echo "== dependencies"
depends=$(dpkg-deb -f "$deb" Depends)
echo "$depends"
for library in liballegro4.4 libassimp5 libmeshoptimizer2d libgif7 libwebp7 libwebpmux3 libtinfo6 libc6; do
    case ", $depends" in
    *", $library "*) ;;
    *) echo "no dependency on $library" >&2; exit 1 ;;
    esac
done

case ", $(dpkg-deb -f "$deb" Suggests), " in
*", xscreensaver, "*) ;;
*) echo "the package does not suggest xscreensaver" >&2; exit 1 ;;
esac
# Outside a desktop session xdg-open types a model file through
# File::MimeInfo, or as plain text.
case ", $(dpkg-deb -f "$deb" Recommends), " in
*", libfile-mimeinfo-perl, "*) ;;
*) echo "the package does not recommend libfile-mimeinfo-perl" >&2; exit 1 ;;
esac

echo "== lintian"
status=0
lintian --pedantic --fail-on error,warning,pedantic --display-info "$deb" >"$root/lintian.log" 2>&1 || status=$?
grep -v 'root privileges is not recommended' "$root/lintian.log" || true
[ "$status" -eq 0 ] || { echo "lintian reports errors or warnings (status $status)" >&2; exit 1; }

dpkg-deb -x "$deb" "$root/root"
echo "== unpacked into $root/root"

# What software centres read: the AppStream metadata, valid (pedantic
# remarks included; no network: the screenshot's address is not fetched).
echo "== appstreamcli validate"
appstreamcli validate --no-net --pedantic --explain \
    "$root"/root/usr/share/metainfo/*.metainfo.xml ||
    { echo "the AppStream metadata is not valid" >&2; exit 1; }

# The saver, started through its link on the PATH, finds the bundled ship
# and gets as far as the display (there is none here).
saver_said=$(DISPLAY= "$root/root/usr/bin/shiprain-saver" 2>&1) && saver_status=0 || saver_status=$?
if [ "$saver_status" -ne 1 ] || [ "$saver_said" != 'shiprain-saver: cannot open the display ""' ]; then
    echo "the unpacked saver: status $saver_status, \"$saver_said\"" >&2
    exit 1
fi
echo "== the unpacked saver finds the bundled ship"

# The recorder, started from the unpacked tree with no display, finds the
# bundled ship and writes a picture.
env -u DISPLAY "$root/root/usr/bin/shiprain-record" -q --size 64x48 --at 1 -o "$root/recorded.png" ||
    { echo "the unpacked recorder failed" >&2; exit 1; }
[ -s "$root/recorded.png" ] || { echo "the unpacked recorder wrote no picture" >&2; exit 1; }
echo "== the unpacked recorder finds the bundled ship"

# The viewer, started from bin/ with no display, says so in its own name.
view_said=$(DISPLAY= "$root/root/usr/bin/shiprain-view" 2>&1) && view_status=0 || view_status=$?
if [ "$view_status" -ne 1 ] || [ "$view_said" != 'shiprain-view: cannot open the display ""' ]; then
    echo "the unpacked viewer: status $view_status, \"$view_said\"" >&2
    exit 1
fi
echo "== the unpacked viewer finds the bundled ship"
