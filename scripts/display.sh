# Sourced by the scripts that need an X display of their own. with_display SIZE COMMAND...
# runs COMMAND on a new Xvfb screen of SIZE (WxH, 24 bits) on a free display, through
# xvfb-run -a, which waits until the server is ready; with QP_DISPLAY set (such as :5) it runs
# COMMAND on that display instead, which must already be up.

with_display() {
  local size=$1
  shift
  if [ -n "${QP_DISPLAY:-}" ]; then
    DISPLAY=$QP_DISPLAY "$@"
  else
    xvfb-run -a -s "-screen 0 ${size}x24" "$@"
  fi
}
