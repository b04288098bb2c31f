#!/usr/bin/env bash
# Builds the Debian package and checks it: the manual page renders without a warning, the
# desktop entry and the AppStream data validate, the package unpacks into a throw-away root
# with every file where the desktop and man look for it, lintian finds no error and no warning,
# apt would accept it here, its maintainer script gives the program the raw ICMP socket's
# capability and no more, and the program it holds answers --version and starts. Leaves the
# .deb in build-pkg/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
fail() {
  echo "package: $*" >&2
  exit 1
}

# groff names every doubtful request, macro and character with -ww; the page must give none.
warnings=$(groff -ww -z -man docs/quintarel-ping.1 2>&1)
[ -z "$warnings" ] || fail "the manual page draws warnings:"$'\n'"$warnings"
# The licence in the copyright file is the one at the top, word for word.
licence=$(awk 'text { sub(/^ /, ""); sub(/^\.$/, ""); print } /^License: Expat$/ { text = 1 }' \
  <(tail -n +"$(grep -n '^License: Expat$' packaging/copyright | tail -n 1 | cut -d: -f1)" \
    packaging/copyright))
[ "$licence" = "$(tail -n +5 LICENSE)" ] || fail "packaging/copyright differs from LICENSE"

build=build-pkg
# The flags Debian builds its own packages with, every hardening feature on.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$build" --target quintarel-ping quintarel-ping-icmp qp_docs >/dev/null
rm -f "$build"/quintarel-ping_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/quintarel-ping_*.deb)

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
for f in usr/bin/quintarel-ping usr/lib/quintarel-ping/quintarel-ping-icmp \
  usr/share/man/man1/quintarel-ping.1.gz \
  usr/share/doc/quintarel-ping/copyright \
  usr/share/doc/quintarel-ping/changelog.gz \
  usr/share/applications/quintarel-ping.desktop \
  usr/share/metainfo/org.example.quintarel.ping.metainfo.xml \
  usr/share/icons/hicolor/scalable/apps/quintarel-ping.svg \
  usr/share/icons/hicolor/{16x16,32x32,48x48,256x256}/apps/quintarel-ping.png; do
  [ -e "$root/$f" ] || { echo "package: /$f is missing" >&2; exit 1; }
done
for n in 16 32 48 256; do
  size=$(identify -format '%wx%h' "$root/usr/share/icons/hicolor/${n}x${n}/apps/quintarel-ping.png")
  [ "$size" = "${n}x${n}" ] || { echo "package: the ${n}x${n} icon is $size" >&2; exit 1; }
  # Rendered from the drawing: smooth edges, transparent outside it.
  [ "$(identify -format '%[channels]' "$root/usr/share/icons/hicolor/${n}x${n}/apps/quintarel-ping.png")" = srgba ] ||
    fail "the ${n}x${n} icon has no transparency"
done
desktop-file-validate "$root/usr/share/applications/quintarel-ping.desktop"
# Menus find it by these words too.
grep -qx 'Keywords=ping;ICMP;latency;network;' "$root/usr/share/applications/quintarel-ping.desktop" ||
  fail "the desktop entry lacks its keywords"
# Not a single remark, pedantic ones included.
metainfo="$root/usr/share/metainfo/org.example.quintarel.ping.metainfo.xml"
remarks=$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1) || fail "appstreamcli:"$'\n'"$remarks"
! echo "$remarks" | grep -q '^[EWIP]: ' || fail "appstreamcli:"$'\n'"$remarks"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libqt6gui6 libqt6core6; do
  [[ $depends == *"$lib"* ]] || { echo "package: Depends lacks $lib: $depends" >&2; exit 1; }
done
# The installed page, as man shows it: no warning either.
warnings=$(man --warnings -E UTF-8 -l -Tutf8 -Z "$root/usr/share/man/man1/quintarel-ping.1.gz" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man warns about the installed page:"$'\n'"$warnings"
# Debian's own checks: any error or warning fails the package (informational notes do not).
report=$(lintian --fail-on error,warning --tag-display-limit 0 "$deb" 2>&1) ||
  fail "lintian:"$'\n'"$report"
! echo "$report" | grep -q '^[EW]: ' || fail "lintian:"$'\n'"$report"
apt-get install --simulate "./$deb" >/dev/null
# The helper links no library but the C and C++ ones: nothing that loads code of the user's
# choosing.
needed=$(objdump -p "$root/usr/lib/quintarel-ping/quintarel-ping-icmp" | awk '/NEEDED/ { print $2 }' | sort | tr '\n' ' ')
[ "$needed" = "libc.so.6 libgcc_s.so.1 libm.so.6 libstdc++.so.6 " ] ||
  [ "$needed" = "libc.so.6 libgcc_s.so.1 libstdc++.so.6 " ] || fail "the ICMP helper links $needed"
# The maintainer script gives the ICMP helper the raw ICMP socket's capability, and nothing
# more; the window's program gets none.
ctrl=$(mktemp -d)
trap 'rm -rf "$root" "$ctrl"' EXIT
dpkg-deb -e "$deb" "$ctrl"
[ "$(stat -c %a "$ctrl/postinst")" = 755 ] || fail "postinst is not mode 755"
DPKG_ROOT="$root" sh "$ctrl/postinst" configure
helper="$root/usr/lib/quintarel-ping/quintarel-ping-icmp"
granted=$(getcap "$helper")
[ "$granted" = "$helper cap_net_raw=ep" ] ||
  fail "postinst granted the helper '$granted', not cap_net_raw=ep"
[ -z "$(getcap "$root/usr/bin/quintarel-ping")" ] || fail "postinst granted the program a capability"
[ "$(stat -c %A "$root/usr/bin/quintarel-ping")" = "-rwxr-xr-x" ] || fail "the program's mode changed"
[ "$(stat -c %A "$helper")" = "-rwxr-xr-x" ] || fail "the helper's mode changed"
[[ "$(dpkg-deb -f "$deb" Recommends)" == *libcap2-bin* ]] || fail "Recommends lacks libcap2-bin"
version=$("$root/usr/bin/quintarel-ping" --version | head -n 1)
[ "$version" = "quintarel-ping $(dpkg-deb -f "$deb" Version)" ] || fail "--version says '$version'"
# It starts: still running after two seconds, on the offscreen platform.
status=0
QT_QPA_PLATFORM=offscreen timeout 2 "$root/usr/bin/quintarel-ping" 2>/dev/null || status=$?
[ "$status" -eq 124 ] || { echo "package: the program ended with $status" >&2; exit 1; }
echo "package: $deb checked"
