#!/usr/bin/env bash
# Makes the window's banner (a progressive JPEG, 350 x 50) and its icon (an .ico with 32 x 32
# and 16 x 16 images of 16 colours), and a PNG of the icon for the desktop entry. Needs
# ImageMagick, the DejaVu fonts and python3.
set -euo pipefail
cd "$(dirname "$0")"

font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
convert -size 350x50 gradient:'rgb(13,3,97)-rgb(0,60,140)' \
  -fill 'rgb(0,255,255)' -font "$font" -pointsize 24 -annotate +62+30 'Quintarel Ping' \
  -fill white -font "${font/-Bold/}" -pointsize 10 -annotate +64+44 'ICMP echo, answered and timed' \
  -stroke 'rgb(0,255,255)' -strokewidth 2 -fill none \
  -draw 'circle 28,25 28,9' -draw 'circle 28,25 28,16' \
  -stroke none -fill white -draw 'circle 28,25 28,22' \
  -strip -interlace JPEG -quality 90 banner.jpg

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
PY

# The desktop entry's icon, from the icon's 32 x 32 image.
convert 'icon.ico[0]' -strip icon-32.png
