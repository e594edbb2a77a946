#!/usr/bin/env python3
"""Draws the program's icon (mist drifting over two hills on a blue-to-teal tile) and writes
app_icon.ico with 16, 24, 32, 48 and 64 pixel images as bitmaps and a 256 pixel image as PNG.
Run it again after changing the drawing; the .ico is kept in the repository."""
import math
import struct
import zlib


def lerp(a, b, t):
    return a + (b - a) * t


def inside_rounded(x, y, r):
    # Unit square [0, 1] with corner radius r.
    cx = min(max(x, r), 1 - r)
    cy = min(max(y, r), 1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def hill(x, centre, height, width):
    return 1 - height * math.exp(-((x - centre) / width) ** 2)


def mist(x, y, y0, x0, x1, thickness):
    # A horizontal stroke with round ends.
    cx = min(max(x, x0), x1)
    return (x - cx) ** 2 + (y - y0) ** 2 <= thickness * thickness


def sample(x, y):
    """Colour (r, g, b, a) in 0..1 at a point of the unit square."""
    if not inside_rounded(x, y, 0.22):
        return (0, 0, 0, 0)
    top, bottom = (0.20, 0.40, 0.72), (0.30, 0.72, 0.66)
    c = [lerp(top[i], bottom[i], y) for i in range(3)]
    # Two hills: the far one paler.
    if y > hill(x, 0.34, 0.50, 0.20) + 0.02:
        c = [lerp(c[i], 1.0, 0.28) for i in range(3)]
    if y > hill(x, 0.70, 0.42, 0.24) + 0.10:
        c = [lerp(c[i], 0.12, 0.30) for i in range(3)]
    # Three strokes of mist.
    for (y0, x0, x1) in ((0.50, 0.18, 0.58), (0.62, 0.38, 0.82), (0.74, 0.16, 0.66)):
        if mist(x, y, y0, x0, x1, 0.035):
            c = [lerp(c[i], 1.0, 0.92) for i in range(3)]
    return (c[0], c[1], c[2], 1.0)


def render(size, ss=4):
    pixels = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(ss):
                for sx in range(ss):
                    r, g, b, a = sample((px + (sx + 0.5) / ss) / size, (py + (sy + 0.5) / ss) / size)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = ss * ss
            alpha = acc[3] / n
            if alpha > 0:
                rgb = [acc[i] / acc[3] for i in range(3)]
            else:
                rgb = [0, 0, 0]
            row.append(tuple(int(round(v * 255)) for v in rgb) + (int(round(alpha * 255)),))
        pixels.append(row)
    return pixels


def dib(pixels):
    size = len(pixels)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    body = bytearray()
    for row in reversed(pixels):
        for (r, g, b, a) in row:
            body += bytes((b, g, r, a))
    mask_row = ((size + 31) // 32) * 4
    body += bytes(mask_row * size)  # the alpha channel decides; the AND mask stays clear
    return header + bytes(body)


def png(pixels):
    size = len(pixels)
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for p in row:
            raw += bytes(p)

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)

    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(bytes(raw), 9)) + chunk(b'IEND', b''))


def main():
    images = []
    for size in (16, 24, 32, 48, 64, 256):
        pixels = render(size, 4 if size <= 64 else 2)
        images.append((size, png(pixels) if size == 256 else dib(pixels)))
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for _, data in images:
        out += data
    with open('app_icon.ico', 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    main()
