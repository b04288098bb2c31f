#!/usr/bin/env bash
# A screenshot of the window under Xvfb, optionally after pressing Enter (Ping) and waiting,
# optionally at a scale factor (1, 1.5, 2, ...):
#   scripts/screenshot.sh OUT.png [seconds-of-pinging] [scale]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-screenshot.png}
wait=${2:-}
scale=${3:-1}
[ -x build/ui/quintarel-ping ] || { echo "build first: scripts/run.sh" >&2; exit 1; }
command -v xdotool >/dev/null || { echo "needs xdotool (apt-get install xdotool)" >&2; exit 1; }
display=:$((90 + RANDOM % 9))
Xvfb "$display" -screen 0 1600x1200x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $app $xvfb 2>/dev/null || true' EXIT
sleep 1
DISPLAY=$display QT_SCALE_FACTOR=$scale build/ui/quintarel-ping >/dev/null 2>&1 &
app=$!
sleep 1.5
if [ -n "$wait" ]; then
  DISPLAY=$display xdotool search --name 'Ping - Quintarel' key Return
  sleep "$wait"
fi
DISPLAY=$display import -window "$(DISPLAY=$display xdotool search --name 'Ping - Quintarel' | head -1)" "$out"
echo "$out"
