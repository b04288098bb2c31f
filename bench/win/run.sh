#!/usr/bin/env bash
# The Windows figures, under Wine on an X display (bench/run starts it under xvfb-run, or on
# QP_DISPLAY): the echo cycle against the bare library calls, the program's CPU per tick, and
# its start-up against a bare window with one label. Prints one figure a line as "name: value".
#   bench/win/run.sh BUILD_DIR BENCH_STARTUP
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=$1 startup=$2
b="$dir/bench/win"

# shellcheck source=scripts/wine-prefix.sh
. scripts/wine-prefix.sh
# shellcheck source=bench/lib.sh
. bench/lib.sh
wine_env "$PWD/$dir/wineprefix"
# A server left from another display would hold the prefix's desktop there.
wine_prefix_stop
trap wine_prefix_stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
wine_prefix_boot "$dir/wineboot.log"

# Echo: both in the same prefix and server, nine rounds each, interleaved; medians.
n=1000
ours=() theirs=()
for _ in 1 2 3 4 5 6 7 8 9; do
  ours+=("$(wine "$b/bench_win_echo.exe" "$n" | tr -d '\r' | value win_echo_us)")
  theirs+=("$(wine "$b/bench_win_bare_echo.exe" "$n" | tr -d '\r' | value win_bare_echo_us)")
done
echo_us=$(median "${ours[@]}")
bare_us=$(median "${theirs[@]}")
echo "win_echo_us: $echo_us"
echo "win_bare_echo_us: $bare_us"
echo "win_echo_ratio: $(ratio "$echo_us" "$bare_us")"

# CPU per tick: the program pinging 127.0.0.1 for 30 s (40 ticks) after a warm-up of 3 s, the
# user and system time of its own process, and of the Wine server that serves it, per tick.
cpu() { sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
server=""
for s in $(pgrep wineserver); do
  if tr '\0' '\n' <"/proc/$s/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX"; then
    server=$s
  fi
done
wine "$dir/quintarel-ping.exe" 127.0.0.1 >/dev/null 2>&1 &
program=$!
sleep 3
p0=$(cpu $program) s0=$(cpu "$server")
sleep 30
p1=$(cpu $program) s1=$(cpu "$server")
kill $program
wait $program 2>/dev/null || true
hz=$(getconf CLK_TCK)
per_tick() { awk -v d=$(($2 - $1)) -v hz="$hz" 'BEGIN { printf "%.2f", d * 1000 / hz / 40 }'; }
echo "win_tick_cpu_ms: $(per_tick "$p0" "$p1")"
echo "win_tick_server_cpu_ms: $(per_tick "$s0" "$s1")"

# Start-up: the harness watches the X server, so it sees a Wine window like any other; each
# program starts through a one-line launcher, the same for both. One start of either varies by
# a tenth or more with what else the machine runs, so 101 rounds (a warm-up of each first, not
# counted), interleaved: the ratio of the medians then moves by about 0.01 from run to run,
# where 21 rounds let it move by 0.04.
launcher() {
  printf '#!/bin/sh\nexec wine "%s"\n' "$PWD/$2" >"$1"
  chmod +x "$1"
}
launcher "$b/start-program" "$dir/quintarel-ping.exe"
launcher "$b/start-label" "$b/bench_win_label.exe"
out=$("$startup" "$PWD/$b/start-program" "$PWD/$b/start-label" 101 2>/dev/null)
echo "win_startup_ms: $(echo "$out" | value startup_ms)"
echo "win_label_startup_ms: $(echo "$out" | value startup_bare_ms)"
echo "win_startup_ratio: $(echo "$out" | value startup_ratio)"
