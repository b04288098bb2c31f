#!/usr/bin/env bash
# Makes the window's banner (a progressive JPEG, 350 x 50, and the same drawn at twice the size
# for high-density screens) and its icon (an .ico with 32 x 32 and 16 x 16 images of 16
# colours), and PNGs of the icon at 16, 32, 48 and 256 pixels for the desktop. Needs
# ImageMagick, the DejaVu fonts and python3.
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

python3 - <<'PY'
import struct

# The 16 colours of the classic VGA palette; the icon uses navy-ish blue, cyan and white.
palette = [(0,0,0),(128,0,0),(0,128,0),(128,128,0),(0,0,128),(128,0,128),(0,128,128),(192,192,192),
           (128,128,128),(255,0,0),(0,255,0),(255,255,0),(0,0,255),(255,0,255),(0,255,255),(255,255,255)]
NAVY, CYAN, WHITE, TEAL = 4, 14, 15, 6

def pixel(x, y, n):
    c = (n - 1) / 2.0
    d = ((x - c) ** 2 + (y - c) ** 2) ** 0.5 / (n / 32.0)
    if d <= 3.2: return WHITE
    if 7 <= d <= 9: return CYAN
    if 12 <= d <= 14: return TEAL
    return NAVY

def image(n):
    rows = []
    for y in reversed(range(n)):  # bottom-up, as BMP stores them
        row = bytearray()
        for x in range(0, n, 2):
            row.append(pixel(x, y, n) << 4 | pixel(x + 1, y, n))
        row += b'\0' * ((-len(row)) % 4)
        rows.append(bytes(row))
    xor = b''.join(rows)
    and_row = b'\0' * ((((n + 31) // 32) * 4))
    mask = and_row * n  # every pixel opaque
    header = struct.pack('<IiiHHIIiiII', 40, n, 2 * n, 1, 4, 0, len(xor) + len(mask), 0, 0, 16, 0)
    colours = b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in palette)
    return header + colours + xor + mask

images = [image(32), image(16)]
out = struct.pack('<HHH', 0, 1, len(images))
offset = 6 + 16 * len(images)
for n, data in zip((32, 16), images):
    out += struct.pack('<BBBBHHII', n, n, 16, 0, 1, 4, len(data), offset)
    offset += len(data)
out += b''.join(images)
open('icon.ico', 'wb').write(out)

# The same drawing at the desktop's larger sizes, as plain pixel maps for ImageMagick.
for n in (48, 256):
    rows = b''.join(bytes(palette[pixel(x, y, n)]) for y in range(n) for x in range(n))
    open('icon-%d.ppm' % n, 'wb').write(b'P6 %d %d 255\n' % (n, n) + rows)
PY

# The desktop's icons: the .ico's own two images, and the larger drawings.
convert 'icon.ico[0]' -strip icon-32.png
convert 'icon.ico[1]' -strip icon-16.png
for n in 48 256; do
  convert "icon-$n.ppm" -strip "icon-$n.png"
  rm "icon-$n.ppm"
done
