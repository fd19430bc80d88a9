#!/usr/bin/env python3
"""Writes samples/sample.bmp: a 480 x 320 colourful test picture (sky, sun, hills, a
house) that the project ships for ./run on machines without a display."""
import math
import struct
import sys

W, H = 480, 320


def pixel(x, y):
    u, v = x / W, y / H
    horizon = 0.6 + 0.05 * math.sin(u * 7)
    if v < horizon:
        t = v / horizon
        r, g, b = 70 + 120 * t, 120 + 90 * t, 215 - 25 * t
        d = math.hypot((u - 0.78) * 1.5, v - 0.2)
        if d < 0.07:
            r, g, b = 255, 225, 120
        elif d < 0.16:
            k = (0.16 - d) / 0.09
            r, g, b = r + (255 - r) * k * 0.6, g + (230 - g) * k * 0.5, b + (160 - b) * k * 0.3
    else:
        t = (v - horizon) / (1 - horizon)
        r, g, b = 70 + 60 * math.sin(u * 11 + t * 4), 140 - 40 * t, 60 + 30 * math.cos(u * 5)
    if 0.2 < u < 0.38 and 0.5 < v < 0.75:  # the house
        r, g, b = (190, 60, 50) if v < 0.58 - abs(u - 0.29) * 0.8 else (235, 225, 200)
        if 0.26 < u < 0.32 and 0.64 < v < 0.75:
            r, g, b = 110, 70, 40
    return tuple(max(0, min(255, int(c))) for c in (b, g, r))


def main(path):
    row_len = (W * 3 + 3) // 4 * 4
    rows = []
    for y in range(H - 1, -1, -1):  # bottom-up
        row = bytearray()
        for x in range(W):
            row += bytes(pixel(x, y))
        row += bytes(row_len - len(row))
        rows.append(bytes(row))
    data = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 24, 0, len(data), 3780, 3780, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "samples/sample.bmp")
