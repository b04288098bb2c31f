#!/usr/bin/env bash
# A screenshot of the window under Xvfb (or on the display QP_DISPLAY names), optionally after
# typing a host and pressing Enter (Ping) and waiting, optionally at a scale factor (1, 1.5, 2,
# ...):
#   scripts/screenshot.sh [options] OUT.png [seconds-of-pinging] [scale]
# Options:
#   --host TEXT      the host typed before Ping (default: the box's own, localhost); only
#                    loopback or dotted text that sends nothing (0.0.0.0) belongs here
#   --wm openbox     run a window manager: the picture is then the whole screen, frame and
#                    placement included, and the frame's hints and position are printed
#   --screen WxH     the screen's size (default 1600x1200)
#   --focus-button   press Tab once the session runs, so the focus sits on the button
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/display.sh
. scripts/display.sh
args=("$@")
host="" wm="" screen=1600x1200 focusButton=""
while [ $# -gt 0 ]; do
  case $1 in
    --host) host=$2; shift 2 ;;
    --wm) wm=$2; shift 2 ;;
    --screen) screen=$2; shift 2 ;;
    --focus-button) focusButton=1; shift ;;
    --*) echo "unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
out=${1:-screenshot.png}
wait=${2:-}
scale=${3:-1}
[ -x build/app/quintarel-ping ] || { echo "build first: scripts/run.sh" >&2; exit 1; }
command -v xdotool >/dev/null || { echo "needs xdotool (apt-get install xdotool)" >&2; exit 1; }
if [ -n "$wm" ]; then
  command -v "$wm" >/dev/null || { echo "needs $wm (apt-get install $wm)" >&2; exit 1; }
fi
# A display of its own (or the one QP_DISPLAY names): this script again, on it.
if [ "${QP_SHOT_STAGE:-}" != inside ]; then
  export QP_SHOT_STAGE=inside
  with_display "$screen" "$PWD/scripts/screenshot.sh" "${args[@]}"
  exit $?
fi
app="" manager=""
trap 'kill $app $manager 2>/dev/null || true' EXIT
if [ -n "$wm" ]; then
  "$wm" >/dev/null 2>&1 &
  manager=$!
  sleep 1
fi
QT_SCALE_FACTOR=$scale build/app/quintarel-ping >/dev/null 2>&1 &
app=$!
sleep 1.5
window=$(xdotool search --name 'Ping - Quintarel' | head -1)
# With a window manager, keys go to the focused window as typed; without one, to the window.
keys() { if [ -n "$wm" ]; then xdotool "$@"; else xdotool "$1" --window "$window" "${@:2}"; fi; }
if [ -n "$wm" ]; then
  xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
fi
if [ -n "$host" ]; then
  keys key ctrl+a
  keys type --delay 20 "$host"
fi
if [ -n "$wait" ]; then
  keys key Return
  sleep 0.3
  [ -z "$focusButton" ] || keys key Tab
  sleep "$wait"
fi
if [ -n "$wm" ]; then
  xprop -id "$window" _MOTIF_WM_HINTS _NET_WM_WINDOW_TYPE _NET_WM_ALLOWED_ACTIONS _NET_FRAME_EXTENTS
  # Where the client area lies on the screen (xwininfo; xdotool counts the frame twice), and
  # how tall the title bar above it is.
  info=$(xwininfo -id "$window")
  X=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
  Y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
  WIDTH=$(sed -n 's/^ *Width: *//p' <<<"$info")
  HEIGHT=$(sed -n 's/^ *Height: *//p' <<<"$info")
  top=$(xprop -id "$window" _NET_FRAME_EXTENTS | sed -n 's/.*= *[0-9]*, *[0-9]*, *\([0-9]*\),.*/\1/p')
  echo "client at $X,$Y size ${WIDTH}x$HEIGHT; title bar from y=$((Y - ${top:-0})) on a $screen screen"
  if [ $((Y - ${top:-0})) -lt 0 ] || [ $((X + WIDTH)) -gt "${screen%x*}" ] || [ "$X" -lt 0 ]; then
    echo "the window is not wholly on screen" >&2
    import -window root "$out"
    exit 1
  fi
  import -window root "$out"
else
  import -window "$window" "$out"
fi
echo "$out"
