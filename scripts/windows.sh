#!/usr/bin/env bash
# The 32-bit Windows build and its tests under Wine: builds BUILD_DIR (build-win) with the MinGW
# toolchain and runs its CTest suite in a Wine prefix inside that folder, under Xvfb.
# What it builds: the platform layer over the real Windows libraries, the Win32 toolkit, the
# program (BUILD_DIR/quintarel-ping.exe) with its zip, and the test suites.
#   scripts/windows.sh [--clean] [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."

clean=0
if [ "${1:-}" = --clean ]; then
  clean=1
  shift
fi
dir=${1:-build-win}
jobs=$(nproc)

export WINEPREFIX="$PWD/$dir/wineprefix" WINEDEBUG=-all WINEARCH=win32 LANG=C.UTF-8
stop_server() {
  # Only a server that has been told to end lets its prefix go; ending none is not an error.
  if [ -d "$WINEPREFIX" ]; then
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
  fi
}

# The part that needs the display: prefix, server and tests, all on Xvfb's display.
if [ "${QP_WINDOWS_STAGE:-}" = inside ]; then
  trap stop_server EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  mkdir -p "$WINEPREFIX"
  start=$(date +%s%N)
  # The server first, then the prefix's own services: started from a test, they would inherit
  # CTest's output pipe and hold it until its time-out.
  wineserver -p </dev/null >/dev/null 2>&1
  timeout 300 wineboot -i </dev/null >"$dir/wineboot.log" 2>&1
  fonts="$WINEPREFIX/drive_c/windows/Fonts"
  mkdir -p "$fonts"
  for f in marlett tahoma tahomabd; do
    # Without them the caption buttons draw as letters.
    if [ -f "/usr/share/wine/fonts/$f.ttf" ]; then
      cp -f "/usr/share/wine/fonts/$f.ttf" "$fonts/"
    else
      echo "windows.sh: /usr/share/wine/fonts/$f.ttf is missing (package fonts-wine)" >&2
    fi
  done
  echo "windows.sh: prefix ready in $((($(date +%s%N) - start) / 1000000)) ms"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
  exit 0
fi

scripts/deps.sh
trap stop_server EXIT
if [ $clean -eq 1 ] && [ -d "$dir" ]; then
  stop_server
  rm -rf "$dir"
fi
cmake -S . -B "$dir" -G Ninja --toolchain cmake/toolchain-i686-w64-mingw32.cmake -DQP_WERROR=ON
cmake --build "$dir" -j "$jobs"
# The zip that carries the program: the .exe and the README, at its top.
(cd "$dir" && cpack -G ZIP >/dev/null)
zip=$(ls -t "$dir"/quintarel-ping-*-win32.zip | head -n 1)
for member in README.md '\.exe$'; do
  cmake -E tar tf "$zip" | grep -q "$member" || { echo "windows.sh: $zip has no $member" >&2; exit 1; }
done
echo "windows.sh: $zip"
QP_WINDOWS_STAGE=inside xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$dir"
