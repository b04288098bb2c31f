#!/usr/bin/env bash
# Runs a Windows test program under Wine inside a network namespace of its own, linked by a veth
# pair to a silent peer (10.77.0.2, which ignores echo requests) and holding an unreachable
# route (10.78.0.0/24), and through the peer as a router a target (10.79.0.2) over a link of MTU
# 1000. Wine sends ICMP from its own device service, so a Wine server, prefix
# and services of their own are started inside the namespace, and nothing of Wine that runs
# outside it is used.
#   netns_windows.sh PROGRAM PREFIX_DIR
# Exit 77 (a skip) when the machine allows no namespace, a failure under CI=true.
set -euo pipefail

if [ "${1:-}" != --inside ]; then
  program=$1
  prefix=$2
  outer=$(readlink /proc/self/ns/net)
  # As root a network namespace alone; otherwise inside a user namespace that maps us to root.
  for flags in -n -rn; do
    if unshare $flags true 2>/dev/null; then
      exec unshare $flags -- "$0" --inside "$outer" "$program" "$prefix"
    fi
  done
  echo "netns_windows.sh: this machine lets the test make no network namespace" >&2
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi
outer=$2
program=$3
prefix=$4
case "$prefix" in
  /*/*) ;;
  *) echo "netns_windows.sh: the prefix must be an absolute folder of its own: $prefix" >&2; exit 1 ;;
esac

# Refuse to go on unless this is a new namespace of our own: another one than the caller's
# (unshare exec'd us in place, so the parent is whoever started the test) and holding nothing
# but its loopback.
here=$(readlink /proc/self/ns/net)
parent=$(readlink "/proc/$PPID/ns/net" 2>/dev/null || echo unknown)
if [ "$here" = "$outer" ] || [ "$here" = "$parent" ] || [ "$parent" = unknown ] ||
  [ "$(ip -o link show | wc -l)" != 1 ]; then
  echo "netns_windows.sh: not in a new namespace of its own: nothing is sent" >&2
  exit 1
fi
ours=$(readlink /proc/self/ns/net)

# shellcheck source=scripts/wine-prefix.sh
. "$(dirname "$0")/../../scripts/wine-prefix.sh"
wine_env "$prefix"
peer=
target=
cleanup() {
  wine_prefix_stop
  rm -rf "$WINEPREFIX"
  [ -n "$peer" ] && kill "$peer" 2>/dev/null || true
  [ -n "$target" ] && kill "$target" 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

ip link set lo up
unshare -n sleep 600 &
peer=$!
for _ in $(seq 200); do
  [ "$(readlink /proc/$peer/ns/net 2>/dev/null)" != "$ours" ] && break
  sleep 0.01
done
if [ "$(readlink /proc/$peer/ns/net)" = "$ours" ]; then
  echo "netns_windows.sh: the peer did not enter its namespace" >&2
  exit 1
fi
ip link add qpwA type veth peer name qpwB
ip link set qpwB netns "$peer"
ip addr add 10.77.0.1/24 dev qpwA
ip link set qpwA up
nsenter -t "$peer" -n sh -c 'ip link set lo up && ip addr add 10.77.0.2/24 dev qpwB &&
  ip link set qpwB up'
# The peer is there and answers until it is told to be silent: a time-out then means silence,
# not a link that is missing.
if ! ping -c 1 -W 2 -q 10.77.0.2 >/dev/null; then
  echo "netns_windows.sh: the peer does not answer before it is silenced" >&2
  exit 1
fi
nsenter -t "$peer" -n sysctl -q -w net.ipv4.icmp_echo_ignore_all=1
ip route add unreachable 10.78.0.0/24

# Behind the peer, as our router, a target that answers, over a link whose MTU is 1000.
unshare -n sleep 600 &
target=$!
for _ in $(seq 200); do
  [ "$(readlink /proc/$target/ns/net 2>/dev/null)" != "$ours" ] && break
  sleep 0.01
done
if [ "$(readlink /proc/$target/ns/net)" = "$ours" ]; then
  echo "netns_windows.sh: the target did not enter its namespace" >&2
  exit 1
fi
nsenter -t "$peer" -n sh -c "sysctl -q -w net.ipv4.ip_forward=1 net.ipv4.icmp_ratelimit=0 &&
  ip link add qpwC type veth peer name qpwD && ip link set qpwD netns $target &&
  ip link set qpwC mtu 1000 && ip addr add 10.79.0.1/24 dev qpwC && ip link set qpwC up"
nsenter -t "$target" -n sh -c 'ip link set lo up && ip link set qpwD mtu 1000 &&
  ip addr add 10.79.0.2/24 dev qpwD && ip link set qpwD up && ip route add default via 10.79.0.1'
ip route add 10.79.0.0/24 via 10.77.0.2
if ! ping -c 1 -W 2 -q 10.79.0.2 >/dev/null; then
  echo "netns_windows.sh: the target behind the router does not answer" >&2
  exit 1
fi

# A prefix of its own: a server found through a prefix used outside would send from there.
wine_prefix_stop
rm -rf "$WINEPREFIX"
wine_prefix_boot /dev/null 120

# Every Wine device service of this prefix (the one that opens the ICMP sockets) runs here.
found=0
for p in $(pgrep -f 'winedevice.exe' || true); do
  if tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX"; then
    found=1
    if [ "$(readlink /proc/$p/ns/net)" != "$ours" ]; then
      echo "netns_windows.sh: a device service of this prefix runs outside: nothing is sent" >&2
      exit 1
    fi
  fi
done
if [ $found -eq 0 ]; then
  echo "netns_windows.sh: no device service of this prefix was started" >&2
  exit 1
fi

QP_SILENT_PEER=10.77.0.2 QP_UNREACHABLE=10.78.0.1 QP_BEHIND_ROUTER=10.79.0.2 wine "$program"
