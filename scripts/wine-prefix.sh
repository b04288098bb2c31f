# Sourced by every script that runs Windows programs under Wine or builds them:
# - wine_env PREFIX: the environment of scripts/wine.env, with WINEPREFIX the folder PREFIX (a
#   32-bit prefix inside a build folder);
# - wine_prefix_boot LOG [SECONDS] makes that prefix ready, wine_prefix_stop ends its server;
# - wine_prefix_dpi DPI sets the prefix's screen to DPI dots to the logical inch (LogPixels),
#   which its next server reads: the server is ended here;
# - mingw_configure DIR ARGS...: configures the build folder DIR for the 32-bit Windows build.

qp_scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

wine_env() {
  local line
  export WINEPREFIX=$1
  while IFS= read -r line; do
    case $line in
      [A-Z]*=*) export "${line?}" ;;
    esac
  done <"$qp_scripts/wine.env"
}

mingw_configure() {
  local dir=$1 toolchain=()
  shift
  # The toolchain is read on the first configuration only; given again, CMake warns that it
  # went unused.
  [ -f "$dir/CMakeCache.txt" ] ||
    toolchain=(--toolchain "$qp_scripts/../cmake/toolchain-i686-w64-mingw32.cmake")
  cmake -S "$qp_scripts/.." -B "$dir" -G Ninja "${toolchain[@]}" "$@"
}

wine_prefix_stop() {
  # Only a server that has been told to end lets its prefix go; ending none is not an error.
  if [ -d "$WINEPREFIX" ]; then
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
  fi
}

wine_prefix_boot() {
  local log=$1 seconds=${2:-300} fonts f
  mkdir -p "$WINEPREFIX"
  # The server first, then the prefix's own services: started from a test, they would inherit
  # its caller's output pipe and hold it until its time-out.
  wineserver -p </dev/null >/dev/null 2>&1
  timeout "$seconds" wineboot -i </dev/null >"$log" 2>&1
  fonts="$WINEPREFIX/drive_c/windows/Fonts"
  mkdir -p "$fonts"
  for f in marlett tahoma tahomabd; do
    # Without them the caption buttons draw as letters.
    if [ -f "/usr/share/wine/fonts/$f.ttf" ]; then
      cp -f "/usr/share/wine/fonts/$f.ttf" "$fonts/"
    else
      echo "$(basename "$0"): /usr/share/wine/fonts/$f.ttf is missing (package fonts-wine)" >&2
    fi
  done
}

wine_prefix_dpi() {
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
  wine_prefix_stop
}
