#!/usr/bin/env bash
# Runs tst_full_list_windows under Wine and reads the X server's screen where it asks: after
# each tick, then after the whole list was drawn again. The two must be the same pixels: what
# the list holds is on the screen. Leaves the readings in DIR (PNG) for a look.
#   full_list_windows.sh SUITE.exe DIR
set -uo pipefail
suite=$1 dir=$2
rm -rf "$dir"
mkdir -p "$dir"
QP_SCREEN_DIR=$dir wine "$suite" &
pid=$!
failed=0
# The suite writes NAME.ready (the area: WxH+X+Y) and waits for NAME.read.
while kill -0 $pid 2>/dev/null; do
  for ready in "$dir"/*.ready; do
    [ -e "$ready" ] || continue
    name=$(basename "$ready" .ready)
    area=$(cat "$ready")
    import -window root -crop "$area" +repage "$dir/$name.png"
    import -window root -crop "$area" +repage "rgb:$dir/$name.rgb"
    rm -f "$ready"
    touch "$dir/$name.read"
    case $name in
      *-redrawn)
        tick=${name%-redrawn}
        if ! cmp -s "$dir/$tick.rgb" "$dir/$name.rgb"; then
          bytes=$(cmp -l "$dir/$tick.rgb" "$dir/$name.rgb" | wc -l)
          echo "full_list_windows.sh: after $tick the screen differs from the list drawn again" \
            "($bytes bytes; $dir/$tick.png against $dir/$name.png)" >&2
          failed=1
        else
          echo "full_list_windows.sh: after $tick the screen shows what the list holds"
        fi
        ;;
    esac
  done
  sleep 0.05
done
wait $pid
status=$?
rm -f "$dir"/*.rgb
[ $status -eq 0 ] || exit $status
exit $failed
