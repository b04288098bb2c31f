#!/usr/bin/env bash
# The 32-bit Windows build and its tests under Wine: builds BUILD_DIR (build-win) with the MinGW
# toolchain and runs its CTest suite in a Wine prefix inside that folder, under Xvfb (or on the
# display QP_DISPLAY names).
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

# shellcheck source=scripts/wine-prefix.sh
. scripts/wine-prefix.sh
# shellcheck source=scripts/display.sh
. scripts/display.sh
wine_env "$PWD/$dir/wineprefix"

# The part that needs the display: prefix, server and tests, all on Xvfb's display.
if [ "${QP_WINDOWS_STAGE:-}" = inside ]; then
  trap wine_prefix_stop EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  start=$(date +%s%N)
  wine_prefix_boot "$dir/wineboot.log"
  echo "windows.sh: prefix ready in $((($(date +%s%N) - start) / 1000000)) ms"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
  exit 0
fi

scripts/deps.sh
trap wine_prefix_stop EXIT
if [ $clean -eq 1 ] && [ -d "$dir" ]; then
  wine_prefix_stop
  rm -rf "$dir"
fi
mingw_configure "$dir" -DQP_WERROR=ON -DCMAKE_BUILD_TYPE=Release
cmake --build "$dir" -j "$jobs"
# The zip that carries the program: the .exe and the README, at its top.
(cd "$dir" && cpack -G ZIP >/dev/null)
zip=$(ls -t "$dir"/quintarel-ping-*-win32.zip | head -n 1)
# The listing is read whole first: grep -q ends at its first match, and under pipefail the
# listing's SIGPIPE would read as a missing member.
members=$(cmake -E tar tf "$zip")
for member in README.md '\.exe$'; do
  grep -q "$member" <<<"$members" || { echo "windows.sh: $zip has no $member" >&2; exit 1; }
done
# What it ships: an optimised program without debug sections, that starts on Windows XP SP3.
unpacked=$(mktemp -d)
(cd "$unpacked" && cmake -E tar xf "$OLDPWD/$zip")
if grep -q '\.debug_' <<<"$(i686-w64-mingw32-objdump -h "$unpacked/quintarel-ping.exe")"; then
  echo "windows.sh: the program in $zip is not stripped" >&2
  exit 1
fi
scripts/check-imports.sh "$unpacked/quintarel-ping.exe" | tail -n 1
echo "windows.sh: $zip ($(stat -c %s "$unpacked/quintarel-ping.exe") bytes of program)"
rm -rf "$unpacked"
export QP_WINDOWS_STAGE=inside
with_display 1024x768 "$0" "$dir"
