#!/usr/bin/env bash
# Checks that the Windows program starts on the oldest Windows it supports (XP SP3, 5.1): its
# header claims that version, and each of its imports and of its late-bound calls is one that
# scripts/windows-xp-exports.txt lists for XP (a later call only late-bound, with a fallback).
# Prints what it checked, one call a line, and fails on anything else.
#   scripts/check-imports.sh EXE [SOURCE_DIR]
set -euo pipefail
exe=$1
src=${2:-$(cd "$(dirname "$0")/.." && pwd)}
list=$src/scripts/windows-xp-exports.txt
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
failed=0
fail() {
  echo "check-imports.sh: $*" >&2
  failed=1
}

header=$("$objdump" -p "$exe")
for field in MajorOSystemVersion MinorOSystemVersion MajorSubsystemVersion MinorSubsystemVersion; do
  want=1
  case $field in Major*) want=5 ;; esac
  got=$(awk -v f="$field" '$1 == f { print $2 }' <<<"$header")
  [ "$got" = "$want" ] || fail "$field is '$got', not $want"
done

# LIBRARY FUNCTION MINIMUM [fallback], without the comments.
known=$(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$list")
minimum() { awk -v l="$1" -v f="$2" '$1 == l && $2 == f { print $3 (NF > 3 ? " " $4 : "") }' <<<"$known"; }

# The import tables: "DLL Name: X" then one "vma hint name" line per function.
imports=$(awk '/DLL Name:/ { dll = tolower($3); next }
               dll && /^\t[0-9a-f]+\t +[0-9]+ / { print dll, $3 }
               /^$/ { dll = "" }' <<<"$header" | sort -u)
[ -n "$imports" ] || fail "no import table in $exe"
count=0
while read -r library function; do
  [ -n "$library" ] || continue
  count=$((count + 1))
  m=$(minimum "$library" "$function")
  case $m in
    2000 | XP) echo "import $library $function ($m)" ;;
    "") fail "$library $function is imported but is not among XP's exports in $list" ;;
    *) fail "$library $function is imported but needs $m: late-bind it with a fallback" ;;
  esac
done <<<"$imports"

# The late-bound calls, as the sources name them: LateBound<...>("library", "function").
files=$(cd "$src" && ls platform/win32/*_windows.cpp platform/toolkit/winapi/*.cpp)
late=$(cd "$src" && perl -0777 -ne \
  'while (/LateBound<.*?>\(\s*"([^"]+)"\s*,\s*"([^"]+)"\s*\)/sg) { print lc($1), " $2\n" }' $files | sort -u)
calls=$(cd "$src" && cat $files | grep -o 'LateBound<' | wc -l)
named=$(cd "$src" && perl -0777 -ne \
  '$n++ while /LateBound<.*?>\(\s*"[^"]+"\s*,\s*"[^"]+"\s*\)/sg; END { print $n + 0, "\n" }' $files)
[ "$calls" = "$named" ] ||
  fail "$calls LateBound calls in the sources, $named of them with a quoted library and name"
lateCount=0
while read -r library function; do
  [ -n "$library" ] || continue
  lateCount=$((lateCount + 1))
  m=$(minimum "$library" "$function")
  case $m in
    2000 | XP | *" fallback") echo "late-bound $library $function ($m)" ;;
    "") fail "$library $function is late-bound but is not among XP's exports in $list" ;;
    *) fail "$library $function is late-bound, needs $m and has no fallback in $list" ;;
  esac
done <<<"$late"

if [ $failed -ne 0 ]; then
  echo "check-imports.sh: $exe would not start on Windows XP SP3" >&2
  exit 1
fi
echo "check-imports.sh: $count imports and $lateCount late-bound calls, all on Windows XP SP3"
