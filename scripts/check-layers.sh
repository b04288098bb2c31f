#!/usr/bin/env bash
# Checks the layering rules of the sources, so that they stay true:
# - the Linux ICMP layer (platform/win32/icmp*) is no part of the toolkit: nothing under
#   platform/toolkit/ includes it;
# - the Windows-style layer, the file services and what they stand on (platform/win32/,
#   platform/files/, platform/text/) know no Qt;
# - the program's own logic (net/, session/, ui/, app/) includes no Qt header, no Win32 header
#   and no toolkit backend's header;
# - the session model (session/) knows no toolkit at all: nothing of platform/toolkit/;
# - each room looks only down: app/ above ui/ above session/ above net/, so session/ includes
#   nothing of ui/ or app/, and ui/ nothing of app/.
# Prints each include that breaks a rule, and fails if there is one.
#   scripts/check-layers.sh [SOURCE_DIR]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

# Includes that break a rule but are let through, one "file:header" a line; the check fails on
# any other, and on one of these that is gone (so that the list only shrinks). None today.
allowed=()

# The C++ sources and headers git knows below FOLDERS.
sources() { git ls-files -- "${@/%//*.cpp}" "${@/%//*.h}"; }

# includes PATTERN FOLDERS...: "file:header" for each include of a header matching PATTERN.
includes() {
  local pattern=$1
  shift
  sources "$@" | xargs -r grep -HE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' |
    sed -E 's/^([^:]+):[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^>"]+)[>"].*/\1:\2/' |
    grep -E ":($pattern)\$" || true
}

qt='Q[A-Za-z]*|qt[A-Za-z]*/.*|Qt[A-Za-z]*/.*'
# The Windows SDK's headers that a program may include, as MinGW names them.
win32_headers=(windows winsock winsock2 ws2tcpip iphlpapi icmpapi ipexport shellapi shlobj
  shlwapi commctrl ole2 olectl ocidl objbase objidl unknwn winuser winbase windef wingdi winnt
  winerror winreg mmsystem tlhelp32 psapi process direct io tchar)
win32="($(IFS='|' && echo "${win32_headers[*]}"))\\.h"
backend='platform/toolkit/(qt|winapi)/.*'

found=$(
  includes 'platform/win32/icmp.*' platform/toolkit
  includes "$qt" platform/win32 platform/files platform/text
  includes "$qt|$win32|$backend" net session ui app
  includes 'platform/toolkit/.*' session
  includes '(ui|app)/.*' net session
  includes 'app/.*' ui
)

status=0
while IFS= read -r hit; do
  [ -n "$hit" ] || continue
  known=0
  for a in "${allowed[@]}"; do
    [ "$hit" = "$a" ] && known=1
  done
  if [ $known -eq 0 ]; then
    echo "check-layers.sh: $hit breaks the layering" >&2
    status=1
  fi
done <<<"$found"
for a in "${allowed[@]}"; do
  if ! grep -qxF "$a" <<<"$found"; then
    echo "check-layers.sh: $a is gone: take it off the list of allowed includes" >&2
    status=1
  fi
done
[ $status -eq 0 ] && echo "layers: clean (${#allowed[@]} allowed includes)"
exit $status
