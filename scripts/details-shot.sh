#!/usr/bin/env bash
# A picture of the Details window after a scripted session of answered and lost echoes (the
# shared fakes: no packet is sent), under Xvfb or on the display QP_DISPLAY names:
#   scripts/details-shot.sh BUILD_DIR OUT.png [DPI]
# BUILD_DIR is a Linux build (BUILD_DIR/tests/details_shot) or a Windows one
# (BUILD_DIR/details_shot.exe, run under Wine in BUILD_DIR's prefix, or with DPI (96, 120, 144,
# 192 dots to the logical inch) in a prefix of that DPI's own, BUILD_DIR/wineprefix-DPI).
# QP_SHOT_SCREEN sets the screen's size (1024x768), QP_SHOT_WINDOW=root takes the whole screen
# with both windows on it, and QT_SCALE_FACTOR=2 shows a Linux build at twice the size.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/display.sh
. scripts/display.sh
dir=${1:?build folder} out=${2:?picture} dpi=${3:-}
command -v xdotool >/dev/null || { echo "needs xdotool (apt-get install xdotool)" >&2; exit 1; }
if [ "${QP_SHOT_STAGE:-}" != inside ]; then
  export QP_SHOT_STAGE=inside
  # Room for the window at twice the DPI.
  with_display "${QP_SHOT_SCREEN:-$([ -n "$dpi" ] && echo 2560x1600 || echo 1024x768)}" "$PWD/scripts/details-shot.sh" "$@"
  exit $?
fi
shown=8
if [ -x "$dir/details_shot.exe" ] || [ -f "$dir/details_shot.exe" ]; then
  # shellcheck source=scripts/wine-prefix.sh
  . scripts/wine-prefix.sh
  wine_env "$PWD/$dir/wineprefix${dpi:+-$dpi}"
  [ -d "$WINEPREFIX/drive_c" ] || wine_prefix_boot "$dir/wineboot.log"
  [ -z "$dpi" ] || wine_prefix_dpi "$dpi"
  shown=20
  wine "$dir/details_shot.exe" "$shown" >/dev/null 2>&1 &
else
  "$dir/tests/details_shot" "$shown" >/dev/null 2>&1 &
fi
app=$!
# A prefix of a DPI's own is the script's: its server ends with it.
trap 'kill $app 2>/dev/null || true; [ -z "$dpi" ] || wine_prefix_stop' EXIT
window=""
for _ in $(seq 1 100); do
  window=$(xdotool search --name '^Details - ' 2>/dev/null | head -1 || true)
  [ -n "$window" ] && break
  sleep 0.2
done
[ -n "$window" ] || { echo "details-shot.sh: the Details window did not show" >&2; exit 1; }
sleep 1.5 # drawn
import -window "${QP_SHOT_WINDOW:-$window}" "$out"
echo "$out"
