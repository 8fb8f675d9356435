#!/usr/bin/env bash
# install_check.sh BUILD_DIR: installs into a scratch prefix and checks what a
# desktop, a software centre, man(1) and bash will read there.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

doc=share/doc/level-console
for f in bin/level-console bin/levelctl share/man/man1/level-console.1.gz share/man/man1/levelctl.1.gz \
         $doc/README.md $doc/LICENSE $doc/copyright $doc/changelog.gz \
         share/metainfo/level-console.metainfo.xml share/bash-completion/completions/levelctl \
         share/icons/hicolor/scalable/apps/level-console.svg; do
  [ -s "$prefix/$f" ] || { echo "missing: $f"; exit 1; }
done
for size in 16 32 48 64 128 256; do
  png=$prefix/share/icons/hicolor/${size}x${size}/apps/level-console.png
  file "$png" | grep -q "PNG image data, $size x $size" || { echo "bad icon: $png"; exit 1; }
done

desktop-file-validate "$prefix/share/applications/level-console.desktop"
appstreamcli validate --no-net "$prefix/share/metainfo/level-console.metainfo.xml"

for page in level-console levelctl; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "$page.1: $warnings"; exit 1; }
done

# The version in the files that name it by hand.
version=$("$prefix/bin/levelctl" --version | sed -n '1s/^levelctl //p')
[ -n "$version" ] || { echo "levelctl --version names no version"; exit 1; }
zcat "$prefix/$doc/changelog.gz" | sed -n 1p | grep -q "^level-console ($version) " ||
  { echo "packaging/debian/changelog: the first entry is not $version"; exit 1; }
grep -q "<release version=\"$version\"" "$prefix/share/metainfo/level-console.metainfo.xml" ||
  { echo "data/level-console.metainfo.xml: no release $version"; exit 1; }

env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/level-console" --version | grep -q '^level-console '
echo "install_check: ok"
