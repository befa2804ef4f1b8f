#!/usr/bin/env python3
"""Compares two gray PNG pictures pixel for pixel, with a PNG reader of its own (the standard
library only: every filter type, 1 to 8 bits a pixel, no interlace).

  same_pixels.py A.png B.png

Prints "same WxH" and exits 0 when both have the same size and pixels; else names the first
difference and exits 1.
"""
import struct
import sys
import zlib


def pixels(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit(f"{path}: not a PNG")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        n, = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    width, height, depth, colour, _, _, interlace = header
    if colour != 0 or interlace != 0 or depth > 8:
        raise SystemExit(f"{path}: not a plain gray picture (colour {colour}, depth {depth})")
    raw = zlib.decompress(idat)
    stride = (width * depth + 7) // 8
    prev = bytearray(stride)
    rows = []
    for y in range(height):
        at = y * (stride + 1)
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        for i in range(stride):
            a = line[i - 1] if i > 0 else 0
            b, c = prev[i], prev[i - 1] if i > 0 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        # Samples scaled to 8 bits, so that a 1-bit and an 8-bit picture compare too.
        bits = int.from_bytes(line, "big")
        total, top = stride * 8, (1 << depth) - 1
        rows.append([((bits >> (total - (x + 1) * depth)) & top) * 255 // top
                     for x in range(width)])
        prev = line
    return width, height, rows


def main():
    (wa, ha, a), (wb, hb, b) = pixels(sys.argv[1]), pixels(sys.argv[2])
    if (wa, ha) != (wb, hb):
        print(f"sizes differ: {wa}x{ha} and {wb}x{hb}")
        return 1
    for y in range(ha):
        if a[y] != b[y]:
            x = next(x for x in range(wa) if a[y][x] != b[y][x])
            print(f"pixel {x},{y} differs: {a[y][x]} and {b[y][x]}")
            return 1
    print(f"same {wa}x{ha}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
