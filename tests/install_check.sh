#!/usr/bin/env bash
# install_check.sh BUILD_DIR: installs into a scratch prefix and checks what a
# desktop and man(1) will read there.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

for f in bin/level-console bin/levelctl share/man/man1/level-console.1 share/man/man1/levelctl.1 \
         share/doc/level-console/README.md share/doc/level-console/LICENSE \
         share/icons/hicolor/scalable/apps/level-console.svg; do
  [ -s "$prefix/$f" ] || { echo "missing: $f"; exit 1; }
done
for size in 16 32 48 64 128 256; do
  png=$prefix/share/icons/hicolor/${size}x${size}/apps/level-console.png
  file "$png" | grep -q "PNG image data, $size x $size" || { echo "bad icon: $png"; exit 1; }
done

desktop-file-validate "$prefix/share/applications/level-console.desktop"

for page in level-console levelctl; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/$page.1" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "$page.1: $warnings"; exit 1; }
done

"$prefix/bin/levelctl" --version | grep -q '^levelctl '
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/level-console" --version | grep -q '^level-console '
echo "install_check: ok"
