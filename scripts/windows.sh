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
# The zip that carries the program: one folder, named for the zip, holding the program, the
# user's README.txt and LICENSE.txt, both with CR LF line ends, and nothing else.
(cd "$dir" && cpack -G ZIP >/dev/null)
zip=$(ls -t "$dir"/quintarel-ping-*-win32.zip | head -n 1)
top=$(basename "$zip" .zip)
# The listing is read whole, never piped into a grep that may end first (under pipefail its
# SIGPIPE would read as a missing member).
members=$(cmake -E tar tf "$zip")
members=$(sed 's|/$||' <<<"$members" | sort)
want=$(printf '%s\n' "$top/LICENSE.txt" "$top/README.txt" "$top/quintarel-ping.exe" | sort)
if [ "$members" != "$want" ]; then
  printf 'windows.sh: %s holds\n%s\nrather than\n%s\n' "$zip" "$members" "$want" >&2
  exit 1
fi
unpacked=$(mktemp -d)
(cd "$unpacked" && cmake -E tar xf "$OLDPWD/$zip")
for text in README.txt LICENSE.txt; do
  file=$unpacked/$top/$text
  lines=$(wc -l <"$file")
  crlf=$(grep -c $'\r$' "$file" || true)
  if [ "$lines" -lt 10 ] || [ "$crlf" != "$lines" ] || [ -n "$(tail -c 1 "$file" | tr -d '\n')" ]; then
    echo "windows.sh: $text in $zip is not a text with CR LF line ends ($crlf of $lines lines)" >&2
    exit 1
  fi
done
exe=$unpacked/$top/quintarel-ping.exe
# The copyright line of the version record is the README's (tst_program_windows holds it to
# --version's).
copyright=$(strings -e l "$exe" | grep -A 1 -x LegalCopyright | tail -n 1 || true)
if [ -z "$copyright" ] || ! grep -qxF "$copyright"$'\r' "$unpacked/$top/README.txt"; then
  echo "windows.sh: the version record's copyright line '$copyright' is not in README.txt" >&2
  exit 1
fi
# What it ships: an optimised program without debug sections, that starts on Windows XP SP3.
if grep -q '\.debug_' <<<"$(i686-w64-mingw32-objdump -h "$exe")"; then
  echo "windows.sh: the program in $zip is not stripped" >&2
  exit 1
fi
scripts/check-imports.sh "$exe" | tail -n 1
echo "windows.sh: $zip ($(stat -c %s "$exe") bytes of program)"
rm -rf "$unpacked"
export QP_WINDOWS_STAGE=inside
with_display 1024x768 "$0" "$dir"
