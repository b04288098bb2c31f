#!/usr/bin/env bash
# Makes the window's banner (a progressive JPEG, 350 x 50, and the same drawn at twice the size
# for high-density screens) and, from the one drawing in icon.svg, its icon (an .ico with
# 32 x 32, 16 x 16, 48 x 48 and 256 x 256 images) and PNGs of the icon at 16, 32, 48 and 256
# pixels for the desktop.
# Needs ImageMagick, the DejaVu fonts, rsvg-convert (librsvg2-bin) and icotool (icoutils).
set -euo pipefail
cd "$(dirname "$0")"

font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
# banner SCALE OUT: the one drawing, at SCALE times 350 x 50.
banner() {
  local k=$1
  convert -size $((350 * k))x$((50 * k)) gradient:'rgb(13,3,97)-rgb(0,60,140)' \
    -fill 'rgb(0,255,255)' -font "$font" -pointsize $((24 * k)) -annotate +$((62 * k))+$((30 * k)) 'Quintarel Ping' \
    -fill white -font "${font/-Bold/}" -pointsize $((10 * k)) -annotate +$((64 * k))+$((44 * k)) 'ICMP echo, answered and timed' \
    -stroke 'rgb(0,255,255)' -strokewidth $((2 * k)) -fill none \
    -draw "circle $((28 * k)),$((25 * k)) $((28 * k)),$((9 * k))" \
    -draw "circle $((28 * k)),$((25 * k)) $((28 * k)),$((16 * k))" \
    -stroke none -fill white -draw "circle $((28 * k)),$((25 * k)) $((28 * k)),$((22 * k))" \
    -strip -interlace JPEG -quality 90 "$2"
}
banner 1 banner.jpg
banner 2 banner@2x.jpg

# The icon, drawn once in icon.svg: the desktop's PNGs at 16, 32, 48 and 256 pixels, smoothed
# and transparent outside the tile, and the Windows .ico with the 32 x 32 and 16 x 16 images of
# the same drawing (32-bit, with their alpha: every Windows since XP draws them), first, as the
# window's icon is read, then the 48 x 48 and the 256 x 256 that Explorer shows at its larger
# views and higher DPI (the 256 stored as its PNG, as Vista and later read it; XP passes over
# it for the sizes it asks).
for n in 16 32 48 256; do
  rsvg-convert --width "$n" --height "$n" --format png icon.svg --output "icon-$n.png.tmp"
  # No time stamps nor other text chunks: the same drawing makes the same bytes.
  convert "icon-$n.png.tmp" -strip -define png:color-type=6 "icon-$n.png"
  rm "icon-$n.png.tmp"
done
icotool --create --output icon.ico icon-32.png icon-16.png icon-48.png --raw=icon-256.png
