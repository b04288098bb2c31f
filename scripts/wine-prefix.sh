# Sourced by the scripts that run Windows programs under Wine. With WINEPREFIX set (a 32-bit
# prefix inside a build folder): wine_prefix_boot LOG makes it ready, wine_prefix_stop ends
# its server.

wine_prefix_stop() {
  # Only a server that has been told to end lets its prefix go; ending none is not an error.
  if [ -d "$WINEPREFIX" ]; then
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
  fi
}

wine_prefix_boot() {
  local log=$1 fonts f
  mkdir -p "$WINEPREFIX"
  # The server first, then the prefix's own services: started from a test, they would inherit
  # its caller's output pipe and hold it until its time-out.
  wineserver -p </dev/null >/dev/null 2>&1
  timeout 300 wineboot -i </dev/null >"$log" 2>&1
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
