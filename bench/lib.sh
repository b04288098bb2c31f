# Sourced by the benchmark scripts: the helpers that turn measured runs into figures.

# ratio A B: A over B, with two decimals.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# value NAME: the value of the line "NAME: value" on standard input.
value() { sed -n "s/^$1: //p"; }
# median VALUES...: the middle one of an odd number of values.
median() { printf '%s\n' "$@" | sort -g | sed -n "$((($# + 1) / 2))p"; }

# bench_bus_start: a session bus of the benchmark's own, so that the program and the yardstick
# it is compared with meet the same one (a desktop has one): exports DBUS_SESSION_BUS_ADDRESS
# and QP_BENCH_BUS_PID, and sets QP_BENCH_BUS to what it is. Without dbus-daemon the bus is
# disabled for both alike. bench_bus_stop ends it and puts the environment back.
bench_bus_start() {
  QP_BENCH_BUS_SAVED=${DBUS_SESSION_BUS_ADDRESS-unset}
  local out
  if command -v dbus-daemon >/dev/null &&
    out=$(dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null); then
    export DBUS_SESSION_BUS_ADDRESS QP_BENCH_BUS_PID QP_BENCH_BUS
    DBUS_SESSION_BUS_ADDRESS=$(echo "$out" | sed -n 1p)
    QP_BENCH_BUS_PID=$(echo "$out" | sed -n 2p)
    QP_BENCH_BUS="a session bus of the benchmark's own (dbus-daemon), the same for both"
  else
    export DBUS_SESSION_BUS_ADDRESS=disabled: QP_BENCH_BUS
    QP_BENCH_BUS="disabled (DBUS_SESSION_BUS_ADDRESS=disabled:) for both"
  fi
}
bench_bus_stop() {
  if [ -n "${QP_BENCH_BUS_PID:-}" ]; then
    kill "$QP_BENCH_BUS_PID" 2>/dev/null || true
    unset QP_BENCH_BUS_PID
  fi
  if [ "${QP_BENCH_BUS_SAVED:-unset}" = unset ]; then
    unset DBUS_SESSION_BUS_ADDRESS
  else
    export DBUS_SESSION_BUS_ADDRESS=$QP_BENCH_BUS_SAVED
  fi
}
