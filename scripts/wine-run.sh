#!/usr/bin/env bash
# Starts the 32-bit Windows program under Wine on this Linux desktop, in a Wine prefix of its
# own inside the build folder (BUILD_DIR/wineprefix-run, 32-bit). Builds it first when it is
# missing (scripts/windows.sh builds and tests everything).
#   scripts/wine-run.sh [--build-dir DIR] [--dpi DPI] [--shot OUT.png [SECONDS]] [--fill-list]
#                       [-- ARGS...]
# --dpi runs it on a screen of DPI dots to the logical inch (96, 120, 144, 192), in a prefix of
# that DPI's own (BUILD_DIR/wineprefix-run-DPI).
# --shot runs the program on an Xvfb display of its own instead (or on the display QP_DISPLAY
# names), with a window manager, types ARGS' host as given on the command line, and saves the
# screen after SECONDS (default 3).
# --fill-list then fills its list from outside to two lines short of its most (32767) before
# those SECONDS, so that the shot shows a full list after ticks past its cap.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/wine-prefix.sh
. scripts/wine-prefix.sh
# shellcheck source=scripts/display.sh
. scripts/display.sh
args=("$@")
dir=build-win shot="" wait=3 fill=0 dpi=""
while [ $# -gt 0 ]; do
  case $1 in
    --build-dir) dir=$2; shift 2 ;;
    --shot) shot=$2; shift 2
      if [[ ${1:-} =~ ^[0-9]+$ ]]; then wait=$1; shift; fi ;;
    --fill-list) fill=1; shift ;;
    --dpi) dpi=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "wine-run.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

case $dir in /*) ;; *) dir=$PWD/$dir ;; esac

program() {
  if [ -f "$dir/quintarel-ping.exe" ]; then
    echo "$dir/quintarel-ping.exe"
  fi
}
filler=$dir/tests/windows/fill_list_windows.exe
if [ -z "$(program)" ] || { [ $fill -eq 1 ] && [ ! -f "$filler" ]; }; then
  mingw_configure "$dir" >/dev/null
  cmake --build "$dir" --target quintarel-ping $([ $fill -eq 1 ] && echo fill_list_windows)
fi
exe=$(program)
[ -n "$exe" ] || { echo "wine-run.sh: no program in $dir" >&2; exit 1; }

# On this desktop the program speaks the user's language.
lang=${LANG:-C.UTF-8}
wine_env "$dir/wineprefix-run${dpi:+-$dpi}"
export LANG=$lang

if [ -n "$shot" ]; then
  # The shot's own display, with a window manager: this script again, on it.
  if [ "${QP_SHOT_STAGE:-}" != inside ]; then
    export QP_SHOT_STAGE=inside
    with_display 1024x768 "$PWD/scripts/wine-run.sh" "${args[@]}"
    exit $?
  fi
  openbox >/dev/null 2>&1 &
  manager=$!
  trap 'wine_prefix_stop; kill $manager 2>/dev/null || true' EXIT
fi

# A prefix is made once; later starts only bring up its server.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wine_prefix_boot "$dir/wineboot-run.log"
fi
if [ -n "$dpi" ]; then
  wine_prefix_dpi "$dpi"
fi

if [ -z "$shot" ]; then
  trap wine_prefix_stop EXIT
  wine "$exe" "$@"
  exit $?
fi

# A persistent server, so that the program starts as it would on a running desktop; the one
# that made the prefix may still be up.
wineserver -p </dev/null >/dev/null 2>&1 || true
wine "$exe" "$@" &
if [ $fill -eq 1 ]; then
  sleep 2
  wine "$filler" 2
fi
sleep "$wait"
mkdir -p "$(dirname "$shot")"
import -window root "$shot"
echo "wine-run.sh: $shot"
