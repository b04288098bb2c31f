#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, when any is missing.
set -euo pipefail
# Already checked by the script that started this one (scripts/test.sh runs several that each
# check on their own when run alone).
[ "${QP_DEPS_CHECKED:-}" = 1 ] && exit 0

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev pkg-config clang-format
  qt6-base-dev qt6-base-dev-tools libgl-dev libfontconfig-dev libidn2-dev fonts-dejavu-core fonts-liberation2
  iproute2 util-linux procps xdg-utils iputils-ping nftables libx11-dev libxdamage-dev libxcb1-dev
  # setcap and getcap: the package's maintainer script, its check and the capability test;
  # tcpdump: what reaches the wire in the capability test's namespace.
  libcap2-bin tcpdump
  desktop-file-utils appstream dpkg-dev lintian groff man-db
  xvfb xauth x11-apps imagemagick xdotool
  # The window manager that frames the screenshots of scripts/screenshot.sh --wm and wine-run.sh --shot.
  openbox
  # resources/make-images.sh: the icon rendered from its SVG, and the Windows .ico built.
  librsvg2-bin icoutils
  # GoogleTest's sources, built by both builds for the suites they share.
  googletest
  # The screen-reader suites: Qt's platform header that tells Qt a reader listens, and the
  # accessibility bus (its launcher, registry and session bus) with libatspi to listen on it.
  qt6-base-private-dev at-spi2-core libatspi2.0-dev dbus-daemon
  # The 32-bit Windows build and its tests under Wine. wine32 only: with wine64 new prefixes are
  # 64-bit. fonts-wine holds the fonts a prefix needs for the caption buttons.
  g++-mingw-w64-i686 wine wine32:i386 fonts-wine
  # The locale with a decimal comma that the statistics suites run again in (generated below).
  locales
)

# wine32 exists only for i386.
need_i386=0
dpkg --print-foreign-architectures | grep -qx i386 || need_i386=1

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# A German desktop's numbers: de_DE.UTF-8, which the statistics suites set (tests/support/locale.h).
# The listing is read whole, not piped into a grep that may end first (under pipefail its SIGPIPE
# would read as a missing locale).
need_locale=0
locales=$(locale -a 2>/dev/null || true)
grep -qixE 'de_DE\.utf-?8' <<<"$locales" || need_locale=1
[ ${#missing[@]} -eq 0 ] && [ $need_i386 -eq 0 ] && [ $need_locale -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
if [ ${#missing[@]} -ne 0 ] || [ $need_i386 -eq 1 ]; then
  if [ $need_i386 -eq 1 ]; then
    echo "Adding the i386 architecture"
    "${sudo[@]}" dpkg --add-architecture i386
  fi
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ $need_locale -eq 1 ]; then
  echo "Generating the locale de_DE.UTF-8"
  "${sudo[@]}" localedef -i de_DE -c -f UTF-8 de_DE.UTF-8
fi
