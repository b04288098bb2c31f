#!/usr/bin/env bash
# Builds the Debian package and checks it: the desktop entry and the AppStream data validate,
# the package unpacks into a throw-away root with every file where the desktop looks for it,
# apt would accept it here, and the program it holds starts. Leaves the .deb in build-pkg/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
build=build-pkg
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$build" --target quintarel-ping >/dev/null
rm -f "$build"/quintarel-ping_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/quintarel-ping_*.deb)

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
for f in usr/bin/quintarel-ping \
  usr/share/applications/quintarel-ping.desktop \
  usr/share/metainfo/example.quintarel.Ping.metainfo.xml \
  usr/share/icons/hicolor/{16x16,32x32,48x48,256x256}/apps/quintarel-ping.png; do
  [ -e "$root/$f" ] || { echo "package: /$f is missing" >&2; exit 1; }
done
for n in 16 32 48 256; do
  size=$(identify -format '%wx%h' "$root/usr/share/icons/hicolor/${n}x${n}/apps/quintarel-ping.png")
  [ "$size" = "${n}x${n}" ] || { echo "package: the ${n}x${n} icon is $size" >&2; exit 1; }
done
desktop-file-validate "$root/usr/share/applications/quintarel-ping.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/example.quintarel.Ping.metainfo.xml"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libqt6gui6 libqt6core6; do
  [[ $depends == *"$lib"* ]] || { echo "package: Depends lacks $lib: $depends" >&2; exit 1; }
done
apt-get install --simulate "./$deb" >/dev/null
# It starts: still running after two seconds, on the offscreen platform.
status=0
QT_QPA_PLATFORM=offscreen timeout 2 "$root/usr/bin/quintarel-ping" 2>/dev/null || status=$?
[ "$status" -eq 124 ] || { echo "package: the program ended with $status" >&2; exit 1; }
echo "package: $deb checked"
