#!/usr/bin/env bash
# What it costs to leave running: the CPU a minute of the program pinging 127.0.0.1, with its
# Details window open, and open but not pinging, against a minimal Qt Widgets window doing the
# same work (bench_floor), each on an Xvfb display of its own whose CPU is counted with it; and
# iputils' `ping -i 0.75 127.0.0.1` beside them. Prints one figure a line as "name: value".
#   bench/cpu.sh BUILD_DIR
# QP_BENCH_CPU_SECONDS sets how long each case is measured (180 by default); the cases run at
# the same time, each on its own display, unless QP_BENCH_CPU_SERIAL=1; QP_BENCH_CPU_CASES
# names some of them ("run floor details idle iputils"). DBUS_SESSION_BUS_ADDRESS
# is passed on as it stands: all cases share the bus the caller gives (bench/run starts one of
# its own).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/lib.sh
. bench/lib.sh
build=${1:?build folder}
app=$PWD/$build/app/quintarel-ping
floor=$PWD/$build/bench/bench_floor
seconds=${QP_BENCH_CPU_SECONDS:-180}
for tool in Xvfb xdotool ping; do
  command -v "$tool" >/dev/null || {
    echo "cpu: skipped ($tool is missing)"
    exit 0
  }
done
work=$(mktemp -d)
# Whatever the cases started, should this end early: each keeps the ids of what it started in
# WORK/CASE/pids until it has ended them itself.
running=()
end_cases() {
  local file pid
  for pid in "${running[@]}"; do kill "$pid" 2>/dev/null || true; done
  for file in "$work"/*/pids; do
    [ -f "$file" ] || continue
    # shellcheck disable=SC2013 # one id a line
    for pid in $(cat "$file"); do kill "$pid" 2>/dev/null || true; done
  done
  rm -rf "$work"
}
trap end_cases EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The CPU a process has had, with its children's (where a user's echoes go through the ICMP
# helper, the helper is one): read_cpu PID PREFIX keeps the run times of its threads and its
# children's (nanoseconds) in PREFIX.threads, and their user and system time (clock ticks, as
# nanoseconds; the ended children's that were waited for included) in PREFIX.ticks.
read_cpu() {
  local t p ticks=0
  for p in "$1" $(pgrep -P "$1" || true); do
    for t in /proc/"$p"/task/*; do
      echo "${t##*/} $(cut -d' ' -f1 "$t/schedstat" 2>/dev/null || echo 0)"
    done
    if [ "$p" = "$1" ]; then
      ticks=$((ticks + $(sed 's/.*) //' "/proc/$p/stat" | awk '{ print $12 + $13 + $14 + $15 }')))
    else
      ticks=$((ticks + $(sed 's/.*) //' "/proc/$p/stat" 2>/dev/null | awk '{ print $12 + $13 }' || echo 0)))
    fi
  done >"$2.threads"
  awk -v t="$ticks" -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.0f\n", t * 1e9 / hz }' >"$2.ticks"
}
# cpu_between PREFIX0 PREFIX1: the nanoseconds between two readings and how they were counted:
# the threads' run times when every thread of the first is still there (exact; a thread or child
# born between them counts whole), else the ticks, which keep the ended threads' time but move
# in steps of a tick.
cpu_between() {
  if awk 'NR == FNR { now[$1] = 1; next } !($1 in now) { exit 1 }' "$2.threads" "$1.threads"; then
    awk 'NR == FNR { a += $2; next } { b += $2 } END { printf "%.0f exact\n", b - a }' \
      "$1.threads" "$2.threads"
  else
    echo "$(($(cat "$2.ticks") - $(cat "$1.ticks"))) ticks"
  fi
}
# per_minute NS: nanoseconds over the measured time as milliseconds a minute.
per_minute() { awk -v n="$1" -v s="$seconds" 'BEGIN { printf "%.1f", n / 1e6 * 60 / s }'; }

# cpu_case NAME: one case (run, floor, details, idle, iputils), in a subshell. Writes
# WORK/NAME.out, a line "PART MS_A_MINUTE exact|ticks" for the program and one for its X server.
cpu_case() {
  local name=$1 dir=$work/$1
  mkdir -p "$dir/config" "$dir/runtime"
  chmod 700 "$dir/runtime"
  local xvfb="" subject display="" settle=3
  if [ "$name" != iputils ]; then
    : >"$dir/display"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
    xvfb=$!
    echo "$xvfb" >>"$dir/pids"
    for _ in $(seq 1 100); do
      display=$(cat "$dir/display")
      [ -n "$display" ] && break
      sleep 0.1
    done
    [ -n "$display" ] || {
      echo "cpu: $name: Xvfb did not start" >&2
      kill "$xvfb" 2>/dev/null || true
      rm -f "$dir/pids"
      return 1
    }
  fi
  export DISPLAY=:$display XDG_CONFIG_HOME=$dir/config XDG_RUNTIME_DIR=$dir/runtime
  case $name in
  floor) "$floor" >"$dir/subject.log" 2>&1 & ;;
  iputils) ping -i 0.75 127.0.0.1 >/dev/null 2>&1 & ;;
  *) "$app" >"$dir/subject.log" 2>&1 & ;;
  esac
  subject=$!
  echo "$subject" >>"$dir/pids"
  if [ "$name" = run ] || [ "$name" = details ] || [ "$name" = idle ]; then
    if ! timeout 20 xdotool search --sync --name '^Ping - Quintarel$' >/dev/null 2>&1; then
      echo "cpu: $name: the window did not show" >&2
      kill "$subject" "$xvfb" 2>/dev/null || true
      rm -f "$dir/pids"
      return 1
    fi
    sleep 1
  fi
  # As the user starts it: the host typed over the selected default and Enter, which leaves the
  # focus and the caret in the host box.
  if [ "$name" = run ] || [ "$name" = details ]; then
    xdotool type --delay 30 127.0.0.1
    xdotool key Return
  fi
  if [ "$name" = details ]; then
    sleep 1
    xdotool key F2
    timeout 20 xdotool search --sync --name '^Details - ' >/dev/null 2>&1 ||
      echo "cpu: details: the Details window did not show" >&2
  fi
  # Not pinging: measured once the caret has rested, which it does 10 s after the last input
  # (here none: after the window came up).
  [ "$name" = idle ] && settle=11
  sleep "$settle"
  read_cpu "$subject" "$dir/p0"
  [ -z "$xvfb" ] || read_cpu "$xvfb" "$dir/x0"
  sleep "$seconds"
  read_cpu "$subject" "$dir/p1"
  [ -z "$xvfb" ] || read_cpu "$xvfb" "$dir/x1"
  kill "$subject" 2>/dev/null || true
  wait "$subject" 2>/dev/null || true
  local p x=""
  p=$(cpu_between "$dir/p0" "$dir/p1")
  if [ -n "$xvfb" ]; then
    x=$(cpu_between "$dir/x0" "$dir/x1")
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  fi
  rm -f "$dir/pids"
  {
    echo "program $(per_minute "${p% *}") ${p#* }"
    [ -z "$x" ] || echo "xvfb $(per_minute "${x% *}") ${x#* }"
  } >"$work/$name.out"
}

# The session bus all the cases share, when it is a daemon of the caller's: its CPU in the same
# time, for the reader (it serves every case at once).
bus=""
if [ -n "${QP_BENCH_BUS_PID:-}" ] && [ -d "/proc/$QP_BENCH_BUS_PID" ]; then
  bus=$QP_BENCH_BUS_PID
fi

# QP_BENCH_CPU_CASES picks some of them, such as "run floor".
read -r -a cases <<<"${QP_BENCH_CPU_CASES:-run floor details idle iputils}"
echo "cpu_seconds: $seconds"
echo "cpu_load_before: $(uptime)"
if [ "${QP_BENCH_CPU_SERIAL:-}" = 1 ]; then
  echo "cpu_cases: one after another"
  for name in "${cases[@]}"; do
    (cpu_case "$name")
  done
else
  # On a machine with cores to spare the cases do not share one: CPU time, not wall time, is
  # what is counted, and each has its own X server.
  echo "cpu_cases: at the same time"
  [ -z "$bus" ] || read_cpu "$bus" "$work/bus0"
  for name in "${cases[@]}"; do
    cpu_case "$name" &
    running+=($!)
  done
  wait
  running=()
  if [ -n "$bus" ]; then
    read_cpu "$bus" "$work/bus1"
    b=$(cpu_between "$work/bus0" "$work/bus1")
    # In all, over the cases' whole time, their start-ups included.
    echo "cpu_bus_ms_whole_run: $(awk -v n="${b% *}" 'BEGIN { printf "%.1f", n / 1e6 }')"
  fi
fi
echo "cpu_load_after: $(uptime)"

# part CASE PART: the case's part in ms a minute; "clock" lines say which were counted in ticks.
part() { awk -v p="$2" '$1 == p { print $2 }' "$work/$1.out" 2>/dev/null; }
total() { awk '{ s += $2 } END { printf "%.1f", s }' "$work/$1.out"; }
for name in run floor details idle; do
  [[ " ${cases[*]} " == *" $name "* ]] || continue
  if [ ! -s "$work/$name.out" ]; then
    echo "${name}_cpu_ms_per_min: failed"
    continue
  fi
  echo "${name}_cpu_ms_per_min: $(total "$name")"
  echo "${name}_cpu_program_ms_per_min: $(part "$name" program)"
  echo "${name}_cpu_xvfb_ms_per_min: $(part "$name" xvfb)"
  if grep -q ' ticks$' "$work/$name.out"; then
    echo "${name}_cpu_clock: a thread ended; counted in ticks of $((1000 / $(getconf CLK_TCK))) ms"
  fi
done
[ ! -s "$work/iputils.out" ] || echo "iputils_cpu_ms_per_min: $(part iputils program)"
if [ -s "$work/run.out" ] && [ -s "$work/floor.out" ]; then
  echo "run_cpu_floor_ratio: $(ratio "$(total run)" "$(total floor)")"
  echo "run_cpu_floor_ratio_goal: at most 1.3"
fi
if [ -s "$work/details.out" ] && [ -s "$work/floor.out" ]; then
  echo "details_cpu_floor_ratio: $(ratio "$(total details)" "$(total floor)")"
  echo "details_cpu_floor_ratio_goal: at most 2"
fi
[ ! -s "$work/idle.out" ] || echo "idle_cpu_ms_per_min_goal: at most 1"
